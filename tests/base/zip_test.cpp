// The zip reader over bytes in memory: every method, and the checks of size and CRC-32.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <zlib.h>

#include "base/zip.hpp"
#include "base/zip_methods.hpp"
#include "platform/files.hpp"
#include "support/zip_builder.hpp"

namespace meshlo {
namespace {

using test::ZipEntry;
using test::ZipMethod;

constexpr ZipMethod every_method[] = {ZipMethod::stored, ZipMethod::deflate, ZipMethod::deflate64, ZipMethod::bzip2,
                                      ZipMethod::lzma,   ZipMethod::zstd,    ZipMethod::xz};

// Compressible text of 5,000 numbered lines. 7919 shares no factor with 1000, so the numbers run
// 0, 919, 838 and on through all thousand values before they repeat.
std::string sample_content() {
    std::string s;
    for (int i = 0; i < 5000; ++i) s += "line " + std::to_string(i * 7919 % 1000) + " of the runtime\n";
    return s;
}

std::string random_bytes(std::mt19937& rng, std::size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// Matches that reach back more than 32 KiB, a run longer than 65,538 bytes and stretches
// that do not compress, together larger than the reader's raw and content pieces.
std::string hard_content() {
    // The fixed seed gives the same bytes at each call, so a failure can be repeated.
    std::mt19937 rng(7);
    std::string word;
    for (int i = 0; i < 3000; ++i) word += static_cast<char>('a' + rng() % 26);
    // The second word starts 3,000 + 52,000 = 55,000 bytes after the first: past deflate's 32 KiB
    // window but inside the 64 KiB that Deflate64 allows. The last copy lies much further away,
    // behind the run, the random bytes and the sample text.
    return word + random_bytes(rng, 52'000) + word + std::string(70'000, 'z') + random_bytes(rng, 300'000) +
           sample_content() + word;
}

// What one run left behind. After a failure content still holds the pieces the sink received
// before the error, so a test can check how much got out.
struct Streamed {
    Result<std::uint64_t> result;
    std::string content;
    std::size_t largest_piece = 0;
};

// Streams entry 0. A failure of open lands in the same result as a failure of stream, so callers
// check one place; after a failed open content is empty.
Streamed stream_entry(const std::string& bytes, std::uint64_t max_bytes = 1 << 30) {
    auto archive = zip::Archive::open(bytes);
    if (!archive) return {std::unexpected(archive.error()), {}};
    Streamed s;
    // This sink accepts each piece, so an error in result comes from the reader itself.
    s.result = archive->stream(0, max_bytes, [&](std::string_view piece) -> Result<> {
        s.content.append(piece);
        s.largest_piece = std::max(s.largest_piece, piece.size());
        return {};
    });
    return s;
}

const char* name_of(ZipMethod m) {
    switch (m) {
        case ZipMethod::stored:
            return "stored";
        case ZipMethod::deflate:
            return "deflate";
        case ZipMethod::deflate64:
            return "deflate64";
        case ZipMethod::bzip2:
            return "bzip2";
        case ZipMethod::lzma:
            return "lzma";
        case ZipMethod::zstd:
            return "zstd";
        case ZipMethod::xz:
            return "xz";
    }
    // Reached by a value outside the enumerators, which a cast can produce.
    return "?";
}

TEST(ZipReader, ReadsEveryMethod) {
    const std::string content = sample_content();
    for (auto method : every_method) {
        auto bytes = test::build_zip({{"dir/file.txt", content, method}});
        auto archive = zip::Archive::open(bytes);
        ASSERT_TRUE(archive) << archive.error().message();
        ASSERT_EQ(archive->entry_count(), 1u);
        auto read = archive->read(0, 1 << 30);
        ASSERT_TRUE(read) << static_cast<int>(method) << ": " << read.error().message();
        EXPECT_EQ(*read, content) << static_cast<int>(method);
    }
}

TEST(ZipReader, ReadsEveryMethodInEveryForm) {
    struct Form {
        const char* what;
        // The last form is exactly three pieces long: 100,000 bytes of text, then enough q to fill
        // up 3 * content_piece_size. The content thus ends right on a piece boundary.
        std::string content;
        bool data_descriptor;
        bool lzma_end_marker;
    } forms[] = {
        {"empty", "", false, true},
        {"hard", hard_content(), false, true},
        {"hard, data descriptor", hard_content(), true, true},
        {"hard, no lzma end marker", hard_content(), false, false},
        {"empty, no lzma end marker", "", true, false},
        {"a whole number of pieces",
         sample_content().substr(0, 100'000) + std::string(3 * zip::content_piece_size - 100'000, 'q'), false, true},
    };
    for (const auto& form : forms)
        for (auto method : every_method) {
            ZipEntry entry("f", form.content, method);
            entry.data_descriptor = form.data_descriptor;
            entry.lzma_end_marker = form.lzma_end_marker;
            auto s = stream_entry(test::build_zip({entry}));
            ASSERT_TRUE(s.result) << name_of(method) << ", " << form.what << ": " << s.result.error().message();
            EXPECT_EQ(*s.result, form.content.size()) << name_of(method) << ", " << form.what;
            // Compared with == so that a failure does not print hundreds of kilobytes.
            EXPECT_TRUE(s.content == form.content) << name_of(method) << ", " << form.what;
            EXPECT_LE(s.largest_piece, zip::content_piece_size) << name_of(method) << ", " << form.what;
        }
}

TEST(ZipReader, ReadsADeflate64ArchiveMadeBySevenZip) {
    // How the fixture was made: tests/runtime/zip_fixtures/README.md.
    auto bytes = platform::read_file(std::string(MESHLO_SOURCE_DIR) + "/tests/runtime/zip_fixtures/deflate64.zip");
    ASSERT_TRUE(bytes) << bytes.error().message();
    // Rebuilds the letters the fixture was packed from, so the constants, the shift and the
    // wrap-around at 32 bits have to stay as they are. The first step gives x = 1103527590, x >>
    // 16 = 16838 and 16838 % 26 = 16, the letter q.
    std::uint32_t x = 1;
    std::string word;
    for (int i = 0; i < 2000; ++i) {
        x = x * 1103515245u + 12345u;
        word += static_cast<char>('a' + (x >> 16) % 26);
    }
    std::string digits, letters;
    // The digits fill 50,000 bytes and the letters 38,000, so the copies of word start 52,000 and
    // 40,000 bytes apart. Both distances exceed deflate's 32 KiB and fit the 64 KiB of Deflate64.
    for (int i = 0; i < 5000; ++i) digits += "0123456789";
    for (int i = 0; i < 3800; ++i) letters += "ABCDEFGHIJ";
    auto archive = zip::Archive::open(*bytes);
    ASSERT_TRUE(archive) << archive.error().message();
    auto info = archive->entry(0);
    ASSERT_TRUE(info);
    // The zip format's number for Deflate64.
    EXPECT_EQ(info->method, 9);
    auto read = archive->read(0, 1 << 20);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_TRUE(*read == word + digits + word + letters + word);
}

TEST(ZipReader, StopsAtAFailingSink) {
    const std::string content = hard_content();
    for (auto method : every_method) {
        auto bytes = test::build_zip({{"f", content, method}});
        auto archive = zip::Archive::open(bytes);
        ASSERT_TRUE(archive);
        // The content spans several pieces, so a reader that went on after the error would call
        // the sink again; the count of 1 rules that out.
        int calls = 0;
        auto r = archive->stream(0, 1 << 30, [&](std::string_view) -> Result<> {
            ++calls;
            return fail("disk full");
        });
        ASSERT_FALSE(r) << name_of(method);
        EXPECT_EQ(r.error().message(), "disk full") << name_of(method);
        EXPECT_EQ(calls, 1) << name_of(method);
    }
}

TEST(ZipReader, RefusesDamagedEntries) {
    const std::string content = sample_content();
    struct Case {
        const char* what;
        // After the method come the file mode, the stated size and the stated CRC-32. std::nullopt
        // leaves the true value in place, so a crc or size row lies about one value alone.
        ZipEntry entry;
        std::uint64_t max_bytes;
    } cases[] = {
        {"xz crc", {"a", content, ZipMethod::xz, 0100644, std::nullopt, 1234}, 1 << 30},
        {"zstd crc", {"a", content, ZipMethod::zstd, 0100644, std::nullopt, 1234}, 1 << 30},
        {"deflate crc", {"a", content, ZipMethod::deflate, 0100644, std::nullopt, 1234}, 1 << 30},
        {"xz size lie", {"a", content, ZipMethod::xz, 0100644, 100u, std::nullopt}, 1 << 30},
        {"zstd size lie", {"a", content, ZipMethod::zstd, 0100644, 100u, std::nullopt}, 1 << 30},
        {"deflate size lie", {"a", content, ZipMethod::deflate, 0100644, 100u, std::nullopt}, 1 << 30},
        {"over the cap", {"a", content, ZipMethod::zstd}, 1000},
    };
    for (const auto& c : cases) {
        auto bytes = test::build_zip({c.entry});
        auto archive = zip::Archive::open(bytes);
        // The stated values are not held against the content until it is read, so opening succeeds
        // and read has to refuse.
        ASSERT_TRUE(archive) << c.what;
        EXPECT_FALSE(archive->read(0, c.max_bytes)) << c.what;
    }
}

// Deflate's decoder hands back the bytes it read ahead, at the stream's end and on damage, and
// they can reach back past the piece it was given: a hostile stream is refused, and trailing
// bytes after a sound stream are left over, whatever size the raw pieces have.
TEST(ZipReader, DeflateTakesOnlyWhatEachPieceGave) {
    z_stream z{};
    // The negative window size asks zlib for raw deflate, without the zlib header and checksum,
    // which is how a zip entry holds it.
    ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    const std::string content = sample_content();
    // deflateBound is an upper limit for the output, so a single Z_FINISH call reaches
    // Z_STREAM_END.
    std::string sound(deflateBound(&z, content.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    z.avail_in = static_cast<uInt>(content.size());
    z.next_out = reinterpret_cast<Bytef*>(sound.data());
    z.avail_out = static_cast<uInt>(sound.size());
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // Cut to the bytes written; the zeros left over would otherwise stand between the stream and
    // the trailing bytes added below.
    sound.resize(z.total_out);
    deflateEnd(&z);
    // A stream on which the decoder rewinds its input to before the start.
    const std::string hostile(
        "\x4B\x4A\x1A\x05\xA3\x21\x10\x1A\x12\x54\x49\x01\x00\xD5"
        "\xD6\x78\x3C\xA0\xF2\x11\x9A\x82\xBE\x43\x75\xFF\xB2\x14",
        28);
    // Gives the decoded text, or the error in angle brackets, so that both outcomes fit one
    // comparison.
    auto decode = [](const std::string& raw, std::size_t piece) {
        std::size_t at = 0;
        std::string out;
        auto r = zip::method_decoder(8)(
            [&]() -> Result<std::string_view> {
                // at stops at raw.size(), where substr gives an empty view instead of throwing.
                // The 28 hostile bytes in pieces of 3 arrive as nine full pieces, one single byte,
                // then nothing.
                std::string_view next = std::string_view(raw).substr(at, piece);
                at += next.size();
                return next;
            },
            0,
            [&](std::string_view got) -> Result<> {
                out.append(got);
                return {};
            });
        return r ? out : "<" + r.error().message() + ">";
    };
    // With pieces of one byte, more than one byte handed back reaches into earlier pieces; with 64
    // KiB the hostile stream arrives in one piece.
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{64}, std::size_t{1} << 16}) {
        EXPECT_EQ(decode(sound + "trailing bytes", piece), content) << piece;
        EXPECT_EQ(decode(hostile, piece), "<deflate data in zip entry is damaged>") << piece;
    }
    test::ZipEntry entry{"a", "x"};
    // raw replaces the compressed bytes, so the same stream also goes through Archive, where read
    // must refuse it.
    entry.raw = hostile;
    const std::string package = test::build_zip({entry});
    auto archive = zip::Archive::open(package);
    ASSERT_TRUE(archive);
    EXPECT_FALSE(archive->read(0, 1 << 20));
}

TEST(ZipReader, CatchesEveryCorruptionInEveryMethod) {
    const std::string content = hard_content();
    const auto size = static_cast<std::uint32_t>(content.size());
    struct Corruption {
        const char* what;
        // A plain function pointer, so the lambdas capture nothing and get the true size as an
        // argument.
        void (*apply)(ZipEntry&, std::uint32_t size);
        const char* message;  // empty: the method's own words
    } corruptions[] = {
        {"bad crc", [](ZipEntry& e, std::uint32_t) { e.stated_crc = 0x12345678; }, "CRC error"},
        {"bad crc in a data descriptor",
         [](ZipEntry& e, std::uint32_t) {
             e.stated_crc = 0x12345678;
             e.data_descriptor = true;
         },
         "CRC error"},
        {"stated size too small", [](ZipEntry& e, std::uint32_t s) { e.stated_size = s / 2; }, ""},
        {"stated size too large", [](ZipEntry& e, std::uint32_t s) { e.stated_size = s + 1; }, ""},
        {"stated size too small in a data descriptor",
         [](ZipEntry& e, std::uint32_t s) {
             e.stated_size = s - 1;
             e.data_descriptor = true;
         },
         ""},
        {"a flipped byte", [](ZipEntry& e, std::uint32_t) { e.flip_raw_byte = -100; }, ""},
        {"cut short", [](ZipEntry& e, std::uint32_t) { e.cut_raw_to = 1000; }, ""},
    };
    for (const auto& corruption : corruptions)
        for (auto method : every_method) {
            // A fresh entry for each pair, so one corruption does not carry over to the next.
            ZipEntry entry("f", content, method);
            corruption.apply(entry, size);
            auto s = stream_entry(test::build_zip({entry}));
            ASSERT_FALSE(s.result) << name_of(method) << ", " << corruption.what;
            // Where message is empty the wording depends on the method, so there the failure alone
            // is checked.
            if (*corruption.message) {
                EXPECT_EQ(s.result.error().message(), corruption.message) << name_of(method);
            }
            // Even a refused entry must not hand out more than it states: with the size halved, at
            // most half of the content may reach the sink before the error.
            EXPECT_LE(s.content.size(), entry.stated_size.value_or(size)) << name_of(method) << ", " << corruption.what;
        }
}

TEST(ZipReader, RefusesEncryptedEntriesAndUnknownMethods) {
    ZipEntry encrypted("secret", "x", ZipMethod::stored);
    // Bit 0 of the zip flags marks an encrypted entry.
    encrypted.more_flags = 1;
    ZipEntry unknown("a", "x", static_cast<ZipMethod>(98));
    // 98 is none of the enumerators, so the stored bytes are given directly.
    unknown.raw = "x";
    struct Case {
        ZipEntry entry;
        const char* message;
    } cases[] = {
        {encrypted, "encrypted zip entries are not supported: secret"},
        {unknown, "Compression method not supported"},
    };
    for (const auto& c : cases) {
        auto s = stream_entry(test::build_zip({c.entry}));
        ASSERT_FALSE(s.result) << c.message;
        EXPECT_EQ(s.result.error().message(), c.message);
    }
}

TEST(ZipReader, ReportsNamesWithNulAndLinks) {
    // The length 5 keeps the NUL inside the first name. 0120777 is the Unix mode of a symbolic
    // link and must make is_symlink true.
    auto bytes = test::build_zip({{std::string("ab\0cd", 5), "x"}, {"link", "target", ZipMethod::stored, 0120777}});
    auto archive = zip::Archive::open(bytes);
    ASSERT_TRUE(archive);
    auto first = archive->entry(0), second = archive->entry(1);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->name_has_nul);
    EXPECT_FALSE(first->is_symlink());
    EXPECT_FALSE(second->name_has_nul);
    EXPECT_TRUE(second->is_symlink());
}

// Overwrites bytes in place, lowest first, as zip stores its numbers: put(b, at, 2, 8) writes 08
// 00. The length of b stays, so at + bytes has to lie within it.
void put(std::string& b, std::size_t at, int bytes, std::uint64_t v) {
    for (int i = 0; i < bytes; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}
std::uint64_t get(const std::string& b, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    // Starts at the highest byte: 2C 01 gives 0x01, then 0x012C = 300. Without the unsigned cast a
    // byte from 0x80 up would be negative where char is signed, and would set the bits above it.
    for (int i = bytes; i-- > 0;) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// Where build_zip put the end record and entry `index`'s central and local headers.
struct Headers {
    std::size_t end, central, local;
};
Headers headers_of(const std::string& zip, std::size_t index) {
    // The end record is found by its signature, searched from the back; its field at 16 gives the
    // start of the directory.
    Headers h{zip.rfind(std::string("PK\x05\x06", 4)), 0, 0};
    h.central = get(zip, h.end + 16, 4);
    // Steps over the entries before index: a central header is 46 fixed bytes plus name, extra
    // field and comment, whose lengths stand at 28, 30 and 32.
    for (std::size_t i = 0; i < index; ++i)
        h.central += 46 + get(zip, h.central + 28, 2) + get(zip, h.central + 30, 2) + get(zip, h.central + 32, 2);
    // The stored offset counts from the archive's start, so it is a position in the string as long
    // as nothing stands in front of the archive.
    h.local = get(zip, h.central + 42, 4);
    return h;
}

// A local header that tells another story than the directory, or entries that share bytes:
// refused before any entry is read, whatever the directory says.
TEST(ZipReader, RefusesLocalHeadersThatDisagreeWithTheDirectory) {
    // Stored entries, so the data is the 100 letters themselves and the sizes can be changed by
    // hand.
    const std::string two = test::build_zip(
        {{"a.txt", std::string(100, 'a'), ZipMethod::stored}, {"b.txt", std::string(100, 'b'), ZipMethod::stored}});
    const Headers first = headers_of(two, 0), second = headers_of(two, 1);
    // Works on a copy, so the edit of one case does not reach the others.
    auto edited = [&](auto edit) {
        std::string zip = two;
        edit(zip);
        return zip;
    };
    // In a local header the edits find the method at 8, the CRC-32 at 14, the sizes at 18 and 22
    // and the name at 30; in a central one the compressed size at 20 and the name at 46. The last
    // case puts ten bytes in front and adds 4 to the directory offset, which then fits neither the
    // file's start nor the archive's.
    struct Case {
        const char* what;
        std::string zip;
        std::string message;
    } cases[] = {
        {"no local header", edited([&](std::string& z) { z[second.local] = 'X'; }),
         "Zip archive inconsistent: no local header at its offset (entry b.txt)"},
        {"offset past the data", edited([&](std::string& z) { put(z, second.central + 42, 4, first.end); }),
         "Zip archive inconsistent: no local header at its offset (entry b.txt)"},
        {"another local name", edited([&](std::string& z) { z[second.local + 30] = 'c'; }),
         "Zip archive inconsistent: its local header names another file (entry b.txt)"},
        {"another local method", edited([&](std::string& z) { put(z, first.local + 8, 2, 8); }),
         "Zip archive inconsistent: its local header gives another method (entry a.txt)"},
        {"another local CRC-32", edited([&](std::string& z) { z[first.local + 14] ^= 1; }),
         "Zip archive inconsistent: its local header gives other sizes or another CRC-32 (entry a.txt)"},
        {"another local size", edited([&](std::string& z) { put(z, second.local + 22, 4, 99); }),
         "Zip archive inconsistent: its local header gives other sizes or another CRC-32 (entry b.txt)"},
        {"data over the next entry", edited([&](std::string& z) {
             // The compressed size becomes 150 in both headers, so they agree with each other, and
             // the first entry's data runs 50 bytes into the second entry.
             put(z, first.local + 18, 4, 150);
             put(z, first.central + 20, 4, 150);
         }),
         "Zip archive inconsistent: entries overlap"},
        {"one local header for two entries", edited([&](std::string& z) {
             // Local and central headers are renamed alike, so no local name disagrees and the
             // repeated x.txt is what gets refused.
             for (std::size_t at : {first.local, second.local}) z[at + 30] = 'x';
             for (std::size_t at : {first.central, second.central}) z[at + 46] = 'x';
         }),
         "Zip archive inconsistent: the name is given twice (entry x.txt)"},
        {"data into the directory", edited([&](std::string& z) {
             // The second entry is the last, so the 100 bytes claimed beyond its data lie in the
             // directory.
             put(z, second.local + 18, 4, 200);
             put(z, second.central + 20, 4, 200);
         }),
         "Zip archive inconsistent: its data runs into the central directory (entry b.txt)"},
        {"data in front, offsets counting from neither start",
         "0123456789" + edited([&](std::string& z) { put(z, first.end + 16, 4, get(z, first.end + 16, 4) + 4); }),
         "Zip archive inconsistent: no local header at its offset (entry a.txt)"},
    };
    for (const auto& c : cases) {
        auto archive = zip::Archive::open(c.zip);
        ASSERT_FALSE(archive) << c.what;
        EXPECT_EQ(archive.error().message(), c.message) << c.what;
    }
}

// Data in front of the archive, its offsets counted from the archive's own start or from
// the file's, and bytes after the end record.
TEST(ZipReader, ReadsArchivesBehindAndBeforeOtherData) {
    const std::string content = sample_content();
    const std::string zip = test::build_zip({{"a.txt", "first"}, {"dir/b.txt", content, ZipMethod::xz}});
    const std::string front(5000, '\x7f');
    // Turns the relative offsets into absolute ones: the local offset of each entry and the
    // directory offset in the end record grow by 5,000.
    std::string absolute = front + zip;
    for (std::size_t i = 0; i < 2; ++i) {
        // Measured on zip, not on absolute: headers_of follows the stored offsets, which in
        // absolute do not match the positions until they are patched.
        Headers h = headers_of(zip, i);
        put(absolute, front.size() + h.central + 42, 4, front.size() + h.local);
    }
    Headers h = headers_of(zip, 0);
    put(absolute, front.size() + h.end + 16, 4, front.size() + h.central);
    // The text behind the archive repeats the end record's signature, so a search from the back
    // meets a false one first and must go on. The 60,000 bytes in the last form stay below 65,535,
    // the longest archive comment the format can state.
    const std::pair<const char*, std::string> forms[] = {
        {"in front, relative offsets", front + zip},
        {"in front, absolute offsets", absolute},
        {"behind", zip + "trailing bytes PK\x05\x06 that are no end record"},
        {"on both sides", front + zip + std::string(60'000, 'z')},
    };
    for (const auto& [what, bytes] : forms) {
        auto archive = zip::Archive::open(bytes);
        ASSERT_TRUE(archive) << what << ": " << archive.error().message();
        ASSERT_EQ(archive->entry_count(), 2u) << what;
        auto a = archive->read(0, 1 << 20), b = archive->read(1, 1 << 20);
        ASSERT_TRUE(a && b) << what;
        EXPECT_EQ(*a, "first") << what;
        EXPECT_TRUE(*b == content) << what;
    }
}

TEST(ZipReader, NotAZipArchive) {
    // 2,000 bytes could hold an end record, which takes 22, so the missing signature is the reason
    // for the refusal, not the length.
    auto archive = zip::Archive::open(std::string(2000, 'x'));
    ASSERT_FALSE(archive);
    EXPECT_EQ(archive.error().message(), "Not a zip archive");
}

}  // namespace
}  // namespace meshlo
