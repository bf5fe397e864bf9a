/*
 * Reads zip archives from memory or from an open file. `open` first walks the directory itself,
 * which yields the archive's bounds and the names that hold a NUL, and then gives libzip only the
 * bytes within those bounds. Entries are addressed by libzip's index, which also indexes the NUL
 * flags, so both must count the same entries. For content, libzip supplies only the raw bytes:
 * `stream` runs them through the decoder for the entry's method and checks size and CRC-32 on the
 * way to the sink, and `read` collects the same pieces in a string.
 */
#include "base/zip.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <isa-l/crc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

#include "base/os_error.hpp"
#include "base/text.hpp"
#include "base/zip_directory.hpp"
#include "base/zip_methods.hpp"

namespace meshlo::zip {

namespace {

constexpr std::size_t raw_piece_size = 1 << 16;  // stored content passes on in these pieces
static_assert(raw_piece_size <= content_piece_size);

std::string archive_error(zip_t* za) { return zip_error_strerror(zip_get_error(za)); }

// An entry's name as its maker wrote it. Stored bytes that are valid UTF-8 are taken as
// they are: a name flagged as UTF-8, one that a Unicode Path field with a matching checksum
// supplied (libzip has put it in place of the stored one), and the unflagged UTF-8 names
// that Info-ZIP on Linux and macOS's archiver write. Any other name is code page 437, as
// `strict_name` (libzip's reading by the flag) already has it.
std::string name_as_made(zip_t* za, std::size_t index, const char* strict_name) {
    const char* stored = zip_get_name(za, index, ZIP_FL_ENC_RAW);
    if (stored && text::is_valid_utf8(stored)) return stored;
    return strict_name ? strict_name : "";
}

// Closes the entry on every way out of `stream`, early errors included.
struct File {
    zip_file_t* f;
    ~File() {
        if (f) zip_fclose(f);
    }
};

}  // namespace

struct Archive::Handle {
    zip_t* za = nullptr;
    std::vector<bool> nul_names;  // from the directory walk: libzip shows a NUL in a name as a blank
    ~Handle() {
        // Closes the archive without writing anything back, and frees its source as well.
        if (za) zip_discard(za);
    }
};

bool EntryInfo::is_symlink() const { return unix_mode && S_ISLNK(*unix_mode); }
bool EntryInfo::is_directory() const {
    // Either slash at the end of the name is enough; the mode decides only when one was recorded.
    return name.ends_with('/') || name.ends_with('\\') || (unix_mode && S_ISDIR(*unix_mode));
}

namespace {

ByteSource memory_bytes(std::string_view bytes) {
    return {bytes.size(), [bytes](std::uint64_t at, std::span<char> out) -> Result<> {
                // Copies without a range check: the caller must keep `at + out.size()` within the
                // stated size.
                std::memcpy(out.data(), bytes.data() + at, out.size());
                return {};
            }};
}

ByteSource file_bytes(int fd, std::uint64_t size) {
    return {size, [fd](std::uint64_t at, std::span<char> out) -> Result<> {
                while (!out.empty()) {
                    // pread takes its own offset, so the walk neither uses nor moves the
                    // descriptor's position. It may return less than asked, hence the loop.
                    ssize_t n = ::pread(fd, out.data(), out.size(), static_cast<off_t>(at));
                    if (n < 0 && errno == EINTR) continue;
                    if (n < 0) return fail(os_error_text(errno));
                    // The file has become shorter than the size measured in `open`.
                    if (n == 0) return fail("zip archive ended early");
                    out = out.subspan(static_cast<std::size_t>(n));
                    at += static_cast<std::uint64_t>(n);
                }
                return {};
            }};
}

std::unexpected<Error> libzip_failure(zip_error_t& error) {
    // The text belongs to `error`, so it is copied before `zip_error_fini` frees it.
    std::string msg = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(msg);
}

// libzip's view of the archive's bytes from `start` to `end`; a file's FILE* passes to it.
Result<zip_source_t*> window(const Input& input, std::FILE*& file, std::uint64_t start, std::uint64_t end) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = nullptr;
    // Memory is passed without a copy (the 0 tells libzip not to free it), so it must outlive the
    // archive. For a file, `file` is cleared only on success: from then on libzip closes it, and
    // until then the closer in `open` does.
    if (const auto* memory = std::get_if<std::string_view>(&input))
        src = zip_source_buffer_create(memory->data() + start, end - start, 0, &error);
    else if ((src = zip_source_filep_create(file, start, static_cast<zip_int64_t>(end - start), &error)))
        file = nullptr;
    if (!src) return libzip_failure(error);
    zip_error_fini(&error);
    return src;
}

}  // namespace

Result<Archive> Archive::open(Input input, std::uint64_t max_entries) {
    std::FILE* file = nullptr;
    // Holds a reference to `file`, so it sees when `window` has cleared it and then closes
    // nothing.
    struct FileCloser {
        std::FILE*& f;
        ~FileCloser() {
            if (f) std::fclose(f);
        }
    } closer{file};
    ByteSource bytes;
    if (const auto* memory = std::get_if<std::string_view>(&input)) {
        bytes = memory_bytes(*memory);
    } else {
        // A duplicate, since closing the FILE* closes its descriptor and the caller's own must
        // stay open.
        int fd = ::fcntl(std::get<OpenFile>(input).fd, F_DUPFD_CLOEXEC, 0);
        if (fd < 0 || !(file = ::fdopen(fd, "rb"))) {
            // Saved first, as `close` may overwrite errno.
            int error = errno;
            if (fd >= 0) ::close(fd);
            return fail("open zip archive", Error(os_error_text(error)));
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) return fail("open zip archive", Error(os_error_text(errno)));
        bytes = file_bytes(fd, static_cast<std::uint64_t>(st.st_size));
    }
    auto directory = TRY(walk_directory(bytes, max_entries));

    auto src = TRY(window(input, file, directory.start, directory.end));
    zip_error_t error;
    zip_error_init(&error);
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &error);
    if (!za) {
        // libzip takes over the source only when the open succeeds.
        zip_source_free(src);
        return libzip_failure(error);
    }
    zip_error_fini(&error);
    auto handle = std::make_shared<Handle>();
    handle->za = za;
    handle->nul_names = std::move(directory.names_with_nul);
    // `entry` looks up `nul_names` by libzip's index, so differing counts would attach a flag to
    // the wrong entry or read past the end.
    if (handle->nul_names.size() != static_cast<std::size_t>(zip_get_num_entries(za, 0)))
        return fail("Zip archive inconsistent: libzip counts other entries than the directory");
    return Archive(std::move(handle));
}

std::size_t Archive::entry_count() const { return static_cast<std::size_t>(zip_get_num_entries(handle_->za, 0)); }

Result<EntryInfo> Archive::entry(std::size_t index) const {
    zip_stat_t st;
    zip_stat_init(&st);
    // Also rejects an index out of range, before `nul_names` is read with it.
    if (zip_stat_index(handle_->za, index, ZIP_FL_ENC_STRICT, &st) != 0) return fail(archive_error(handle_->za));
    EntryInfo info;
    info.name = name_as_made(handle_->za, index, st.name);
    info.name_has_nul = handle_->nul_names[index];
    info.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    if (st.valid & ZIP_STAT_CRC) info.crc = st.crc;
    info.method = static_cast<std::uint16_t>(st.comp_method);
    info.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    // The upper 16 bits hold the Unix mode if the entry was made on Unix: attributes of 0xA1FF0000
    // give 0xA1FF, a symbolic link with permissions 0777. Zero there means no mode was recorded.
    zip_uint8_t os = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(handle_->za, index, 0, &os, &attributes) == 0 && os == ZIP_OPSYS_UNIX &&
        (attributes >> 16) != 0)
        info.unix_mode = attributes >> 16;
    return info;
}

// On an error the pieces gathered so far are dropped, so a caller gets the whole content or none.
Result<std::string> Archive::read(std::size_t index, std::uint64_t max_bytes) const {
    std::string data;
    TRY(stream(index, max_bytes, [&](std::string_view piece) -> Result<> {
        data.append(piece);
        return {};
    }));
    return data;
}

// Refuses what `stream` could not decode, before any content is opened.
Result<EntryInfo> Archive::readable_entry(std::size_t index) const {
    auto info = TRY(entry(index));
    if (info.encrypted) return fail("encrypted zip entries are not supported: " + info.name);
    if (!method_decoder(info.method)) return fail("Compression method not supported");
    return info;
}

Result<std::uint64_t> Archive::stream(std::size_t index, std::uint64_t max_bytes, const Sink& sink) const {
    auto info = TRY(readable_entry(index));
    // Tests the stated size before reading; `checked` then holds the content to that size, so
    // together they keep the output within `max_bytes`.
    if (info.size > max_bytes) return fail("zip entry is larger than allowed");
    MethodDecoder decoder = method_decoder(info.method);

    // libzip hands over the raw bytes; the method decoder, the size count and the CRC-32
    // work on them piece by piece.
    File file{zip_fopen_index(handle_->za, index, ZIP_FL_COMPRESSED)};
    if (!file.f) return fail(archive_error(handle_->za));
    char raw_buffer[raw_piece_size];  // on the stack: no heap traffic per entry
    // Each view points into `raw_buffer` and holds only until the next call; an empty one marks
    // the end of the raw data.
    RawSource raw = [&]() -> Result<std::string_view> {
        zip_int64_t n = zip_fread(file.f, raw_buffer, sizeof raw_buffer);
        if (n < 0) return fail(zip_error_strerror(zip_file_get_error(file.f)));
        return std::string_view(raw_buffer, static_cast<std::size_t>(n));
    };
    std::uint64_t delivered = 0;
    std::uint32_t crc = 0;
    ContentSink checked = [&](std::string_view piece) -> Result<> {
        // `delivered` never exceeds `info.size`, so the subtraction cannot wrap. With a size of
        // 100 and 90 delivered, a piece of 20 fails against the 10 left, before the sink sees it.
        if (piece.size() > info.size - delivered) return fail("zip entry is larger than its stated size");
        delivered += piece.size();
        crc = crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
        return sink(piece);
    };
    TRY(decoder(raw, info.size, checked));
    // `checked` stops content that is too long; this catches content that ends too soon.
    if (delivered != info.size) return fail("zip entry size does not match its stated size");
    // The CRC is known only at the end, when the sink already has every piece, so a caller must
    // discard what it took if this fails. An entry with no recorded CRC skips the test.
    if (info.crc && crc != *info.crc) return fail("CRC error");
    return delivered;
}

}  // namespace meshlo::zip
