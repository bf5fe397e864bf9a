// Extraction into the destination: what is written, what stops it, and that nothing
// lands outside the destination or replaces a folder, a link or a file it may not.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

#include "base/unique_fd.hpp"
#include "platform/files.hpp"
#include "platform/pending_file.hpp"
#include "project_sync/package_extract.hpp"
#include "support/zip_builder.hpp"
#include "support/zip_edits.hpp"
#include "sync_fixture.hpp"

namespace meshlo::project_sync {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;
using test::build_zip;
using test::ZipEntry;
using test::ZipMethod;

// GoogleTest builds a new fixture object, and so a new sandbox, for each test. Tests may leave
// files behind and reuse the same names.
class Extract : public ::testing::Test {
protected:
    fs::path dest() const { return sandbox.root() / "proj"; }
    Result<std::uint64_t> extract(const std::string& zip, OnConflict on_conflict = OnConflict::stop,
                                  SyncLimits limits = {}, const fs::path& destination = {}) {
        // An empty path stands for the usual destination, because a default argument can't call
        // the member function dest().
        return extract_source_package(zip, sandbox.root(), destination.empty() ? dest() : destination, on_conflict,
                                      limits);
    }
    // Success yields a marker instead of a message, so a test that expects an error fails with
    // readable text rather than by reading the error of a good result.
    std::string message_of(const std::string& zip, OnConflict on_conflict = OnConflict::stop, SyncLimits limits = {}) {
        auto written = extract(zip, on_conflict, limits);
        return written ? "<written>" : written.error().message();
    }
    // Runs after a test body even when an ASSERT ended it early, so every test here also checks
    // that nothing outside was touched.
    void TearDown() override { sandbox.expect_outside_untouched(); }
    test::SyncSandbox sandbox;
};

TEST_F(Extract, WritesFoldersAndFilesOfEveryMethod) {
    std::string big(300'000, '\0');
    // The pattern repeats every 251 bytes. It compresses well, yet a block of a power-of-two size
    // that is lost or misplaced shifts the bytes after it and shows in the comparison.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) % 251);
    // Names are normalised before use: a backslash separates folders, and "docs/../README.md"
    // becomes "README.md" without creating "docs". The entry "link" carries symlink mode bits and
    // is expected back with its stored text as content.
    std::string zip = build_zip({
        {"empty/", ""},
        {"a/b/c.txt", "deep", ZipMethod::stored},
        {"a\\win.txt", "backslash", ZipMethod::deflate},
        {"docs/../README.md", "readme", ZipMethod::bzip2},
        {"./z/zstd.bin", big, ZipMethod::zstd},
        {"x/xz.bin", big, ZipMethod::xz},
        {"", "nameless"},
        {"link", "/etc/passwd", ZipMethod::stored, 0120777},
        {"empty.txt", ""},
    });
    auto written = extract(zip);
    ASSERT_TRUE(written) << written.error().message();
    // Nine entries give seven: the folder entry isn't counted and the nameless one is skipped.
    EXPECT_EQ(*written, 7u);
    EXPECT_EQ(test::tree(dest()), (Tree{{"empty/", ""},
                                        {"a/", ""},
                                        {"a/b/", ""},
                                        {"a/b/c.txt", "deep"},
                                        {"a/win.txt", "backslash"},
                                        {"README.md", "readme"},
                                        {"z/", ""},
                                        {"z/zstd.bin", big},
                                        {"x/", ""},
                                        {"x/xz.bin", big},
                                        {"link", "/etc/passwd"},
                                        {"empty.txt", ""}}));
}

TEST_F(Extract, FilesGetTheUsualPermissions) {
    ASSERT_TRUE(extract(
        build_zip({{"tool.sh", "#!/bin/sh\n", ZipMethod::deflate, 0104755}, {"d/", "", ZipMethod::stored, 040700}})));
    // The umask can't be read without setting it, so it is set to 0 and put back at once.
    mode_t mask = ::umask(0);
    ::umask(mask);
    // The stored modes, setuid bit included, have no effect. With a umask of 022 the file gets
    // 0644, not 04755, and the folder 0755, not 0700.
    EXPECT_EQ(fs::status(dest() / "tool.sh").permissions(), static_cast<fs::perms>(0666 & ~mask));
    EXPECT_EQ(fs::status(dest() / "d").permissions(), static_cast<fs::perms>(0777 & ~mask));
}

// Archives of other producers (tests/project_sync/zip_fixtures/README.md), read from memory
// and from an open file, give the tree that bsdtar gives.
TEST_F(Extract, PackagesOfOtherToolsGiveWhatBsdtarGives) {
    const fs::path fixtures = fs::path(MESHLO_SOURCE_DIR) / "tests" / "project_sync" / "zip_fixtures";
    for (const char* name : {"bsdtar-deflate.zip", "bsdtar-store.zip", "infozip-streamed.zip", "infozip-zip64.zip",
                             "python-zip64.zip", "7zip.zip", "plain.zip", "trailing-bytes.zip", "leading-bytes.zip"}) {
        const fs::path zip = fixtures / name;
        const fs::path by_bsdtar = sandbox.base() / "bsdtar" / name;
        fs::create_directories(by_bsdtar);
        // Needs bsdtar on the PATH. The single quotes carry spaces in the paths, but not a quote
        // character.
        ASSERT_EQ(std::system(("bsdtar -xf '" + zip.string() + "' -C '" + by_bsdtar.string() + "'").c_str()), 0)
            << name;
        const Tree expected = test::tree(by_bsdtar);
        // Without this, two empty trees would compare equal and the check would prove nothing.
        ASSERT_TRUE(expected.contains("src/sub/big.bin")) << name;

        auto bytes = platform::read_file(zip);
        ASSERT_TRUE(bytes) << name;
        UniqueFd file(::open(zip.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(file) << name;
        // Both inputs only borrow: the view points into bytes and OpenFile holds the bare
        // descriptor. The two owners above must outlive the loop.
        const std::pair<const char*, zip::Input> inputs[] = {{"memory", std::string_view(*bytes)},
                                                             {"file", zip::OpenFile{file.get()}}};
        for (const auto& [from, input] : inputs) {
            // Each source and package gets its own folder; with OnConflict::stop, a shared one
            // would fail on the files of the run before.
            const fs::path into = sandbox.root() / from / name;
            auto written = extract_source_package(input, sandbox.root(), into, OnConflict::stop);
            ASSERT_TRUE(written) << name << " from " << from << ": " << written.error().message() << ": "
                                 << (written.error().cause() ? written.error().cause()->message() : "");
            EXPECT_EQ(*written, 4u) << name << " from " << from;
            EXPECT_EQ(test::tree(into), expected) << name << " from " << from;
        }
    }
}

// Info-ZIP on Linux and macOS's archiver store UTF-8 names without the UTF-8 flag; names that
// are not UTF-8 stay code page 437, and a safe-looking name still cannot climb out.
TEST_F(Extract, NamesArriveAsTheirMakersWroteThem) {
    const std::string info_zip_name = "docs/caf\xC3\xA9-\xC3\xBCml \xE6\x97\xA5\xE6\x9C\xAC.txt";  // café-üml 日本
    const fs::path made = sandbox.base() / "made";
    test::write_file(made / info_zip_name, "by Info-ZIP");
    const fs::path zip_path = sandbox.base() / "info-zip.zip";
    // Changing into the folder first makes the stored names start at "docs/" instead of carrying
    // the sandbox path.
    ASSERT_EQ(std::system(("cd '" + made.string() + "' && zip -q -r '" + zip_path.string() + "' docs").c_str()), 0);
    auto info_zip = platform::read_file(zip_path);
    ASSERT_TRUE(info_zip);
    auto written = extract(*info_zip);
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(test::tree(dest()), (Tree{{"docs/", ""}, {info_zip_name, "by Info-ZIP"}}));

    // macOS writes names decomposed ("e" and a combining acute accent).
    const std::string mac_name = "Re\xCC\x81sume\xCC\x81/na\xC3\xAFve \xF0\x9F\x98\x80.md";
    // 0x81 can't begin a UTF-8 character, so this name falls back to code page 437. The literal is
    // split because a hex escape takes in all hex digits that follow, and "b" and "e" are such
    // digits.
    const std::string cp437_name =
        "\x81"
        "ber \x82t\x82.txt";  // "über été" in code page 437
    written =
        extract(build_zip({{mac_name, "mac"}, {cp437_name, "dos"}}), OnConflict::stop, {}, sandbox.root() / "mac");
    ASSERT_TRUE(written) << written.error().message();
    // The decomposed name must come back byte for byte; composing the accents would give a
    // different file name.
    EXPECT_EQ(test::tree(sandbox.root() / "mac"), (Tree{{"Re\xCC\x81sume\xCC\x81/", ""},
                                                        {mac_name, "mac"},
                                                        {"\xC3\xBC"
                                                         "ber \xC3\xA9t\xC3\xA9.txt",
                                                         "dos"}}));

    // The safety rule runs on the decoded name.
    EXPECT_EQ(message_of(build_zip({{"caf\xC3\xA9/../../x.txt", "up"}})), "source package contains an unsafe path");
}

TEST_F(Extract, ConflictsAndOverwriting) {
    test::write_file(dest() / "src" / "styles.css", "old");
    test::write_file(dest() / "locked.txt", "old");
    // An ordinary user can't open this file for writing. Overwriting must still succeed, as it
    // does when a finished file is renamed over the old one, which needs write access to the
    // folder only.
    fs::permissions(dest() / "locked.txt", fs::perms::owner_read);
    std::string zip =
        build_zip({{"first.txt", "1"}, {"src/styles.css", "new"}, {"locked.txt", "new"}, {"last.txt", "2"}});

    // The first conflict ends the run with no rollback: "first.txt" stays written, while
    // "locked.txt" and "last.txt" are never reached.
    EXPECT_EQ(message_of(zip), "local file conflict: src/styles.css");
    EXPECT_EQ(test::tree(dest()),
              (Tree{{"first.txt", "1"}, {"src/", ""}, {"src/styles.css", "old"}, {"locked.txt", "old"}}));

    // The second run also meets the "first.txt" left by the first, and replaced files count like
    // new ones.
    auto written = extract(zip, OnConflict::overwrite);
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(*written, 4u);
    EXPECT_EQ(
        test::tree(dest()),
        (Tree{{"first.txt", "1"}, {"src/", ""}, {"src/styles.css", "new"}, {"locked.txt", "new"}, {"last.txt", "2"}}));
}

TEST_F(Extract, NeverReplacesFoldersOrLinks) {
    fs::create_directories(dest() / "folder" / "inside");
    fs::create_symlink(sandbox.outside() / "keep.txt", dest() / "file_link");
    fs::create_directory_symlink(sandbox.outside(), dest() / "dir_link");
    // The target doesn't exist, so a check that follows links would find the name free. The link
    // itself has to be examined.
    fs::create_symlink("nowhere", dest() / "dangling");
    Tree before = test::tree(dest());
    struct Case {
        std::string entry;
        std::string message;
    };
    // A link as the last name is refused as an overwrite; a link on the way, or named by a folder
    // entry, is refused as a folder. ".." is resolved first, so "folder/inside/../../dir_link/" is
    // just "dir_link/", and "." is the destination itself.
    const Case cases[] = {
        {"folder", "local path conflict is a directory: folder"},
        {"file_link", "refusing to overwrite symlink: file_link"},
        {"dir_link", "refusing to overwrite symlink: dir_link"},
        {"dangling", "refusing to overwrite symlink: dangling"},
        {"dir_link/keep.txt", "refusing to use symlinked directory: " + (dest() / "dir_link").string()},
        {"dir_link/new/x.txt", "refusing to use symlinked directory: " + (dest() / "dir_link").string()},
        {"dangling/x.txt", "create " + (dest() / "dangling").string()},
        {"folder/inside/../../dir_link/", "refusing to use symlinked directory: " + (dest() / "dir_link").string()},
        {".", "local path conflict is a directory: ."},
    };
    for (const auto& c : cases)
        for (OnConflict on_conflict : {OnConflict::stop, OnConflict::overwrite})
            EXPECT_EQ(message_of(build_zip({{c.entry, "x"}}), on_conflict), c.message) << c.entry;
    // Eighteen refused runs, nine entries in both conflict modes, must leave the tree exactly as
    // it was.
    EXPECT_EQ(test::tree(dest()), before);
}

TEST_F(Extract, FilesInTheWayOfFolders) {
    test::write_file(dest() / "notes.txt", "n");
    // A folder entry whose name is taken by a file is no error, and the file stays.
    EXPECT_EQ(message_of(build_zip({{"notes.txt/", ""}})), "<written>");
    EXPECT_EQ(message_of(build_zip({{"notes.txt/x.txt", "x"}})), "create notes.txt/x.txt");
    // The message tells which step failed: above, creating the file, named by its entry; here,
    // creating the missing folder, named by its full path.
    EXPECT_EQ(message_of(build_zip({{"notes.txt/deeper/x.txt", "x"}})),
              "create " + (dest() / "notes.txt" / "deeper").string());
    EXPECT_EQ(test::tree(dest()), (Tree{{"notes.txt", "n"}}));
}

TEST_F(Extract, DestinationChecks) {
    // This path lies under the root as text but resolves outside it, so the check has to follow
    // links, also when the last part doesn't exist yet.
    fs::create_directory_symlink(sandbox.outside(), sandbox.root() / "out_link");
    test::write_file(sandbox.root() / "plain.txt", "p");
    std::string zip = build_zip({{"a.txt", "a"}});
    struct Case {
        fs::path destination;
        std::string message;
    };
    // The last two destinations are inside the root, so they pass that check and fail later,
    // because a plain file is where a folder is needed.
    const Case cases[] = {
        {sandbox.root() / "out_link", "destination escaped the approved workspace root"},
        {sandbox.root() / "out_link" / "new", "destination escaped the approved workspace root"},
        {sandbox.outside() / "new", "destination escaped the approved workspace root"},
        {sandbox.base() / "work2", "destination escaped the approved workspace root"},
        {sandbox.root() / "plain.txt", "create destination folder"},
        {sandbox.root() / "plain.txt" / "sub", "create destination folder"},
    };
    for (const auto& c : cases) {
        auto written = extract(zip, OnConflict::stop, {}, c.destination);
        ASSERT_FALSE(written) << c.destination;
        EXPECT_EQ(written.error().message(), c.message) << c.destination;
    }
    // The refusal must come before any folder is created, or "new" would now exist outside.
    EXPECT_EQ(test::tree(sandbox.outside()), (Tree{{"keep.txt", "outside"}}));

    auto created = extract(zip, OnConflict::stop, {}, sandbox.root() / "new" / "." / "deeper");
    ASSERT_TRUE(created) << created.error().message();
    EXPECT_EQ(test::read_file(sandbox.root() / "new" / "deeper" / "a.txt"), "a");
    EXPECT_EQ(message_of("not a zip"), "open source package zip");
    EXPECT_TRUE(fs::is_directory(dest())) << "the destination folder stays";
}

TEST_F(Extract, DamagedEntriesLeaveNoFileAndKeepTheOldOne) {
    test::write_file(dest() / "kept.txt", "old");
    std::string content = "the real content of the entry";
    struct Case {
        const char* what;
        ZipEntry entry;
    };
    // The content is 29 bytes, so 4 and 4000 are wrong in both directions. The remaining entries
    // have the right size and a wrong checksum, which can be known only once all content has been
    // read.
    const Case cases[] = {
        {"bad CRC, stored", {"kept.txt", content, ZipMethod::stored, 0100644, std::nullopt, 0x12345678u}},
        {"bad CRC, deflate", {"kept.txt", content, ZipMethod::deflate, 0100644, std::nullopt, 0x12345678u}},
        {"bad CRC, zstd", {"kept.txt", content, ZipMethod::zstd, 0100644, std::nullopt, 0x12345678u}},
        {"declared smaller, deflate", {"kept.txt", content, ZipMethod::deflate, 0100644, 4u}},
        {"declared larger, deflate", {"kept.txt", content, ZipMethod::deflate, 0100644, 4000u}},
        {"declared smaller, bzip2", {"kept.txt", content, ZipMethod::bzip2, 0100644, 4u}},
        {"declared larger, xz", {"kept.txt", content, ZipMethod::xz, 0100644, 4000u}},
    };
    for (const auto& c : cases) {
        // "kept.txt" shows that the old file survives even when overwriting is allowed;
        // "fresh.txt" shows that no partial file appears under a free name.
        for (const char* name : {"kept.txt", "fresh.txt"}) {
            ZipEntry entry = c.entry;
            entry.name = name;
            EXPECT_EQ(message_of(build_zip({entry}), OnConflict::overwrite), std::string("write ") + name) << c.what;
        }
    }
    EXPECT_EQ(test::tree(dest()), (Tree{{"kept.txt", "old"}}));
}

// On a file system without unnamed files a killed pull leaves its part file; the next pull
// into that folder removes it, but not the part file of a pull still writing there, nor
// anything else, nor part files in folders it does not write into.
TEST_F(Extract, PartFilesOfKilledPullsGoWithTheNextPullIntoTheirFolder) {
    // A part file is recognised by its exact name: 16 lower-case hex digits between prefix and
    // suffix. The two "kept" names below miss that by their letters and by upper case, and must
    // survive.
    const std::string stale = ".meshlo-0123456789abcdef.part";
    for (const fs::path& folder : {dest(), dest() / "sub", dest() / "untouched"})
        test::write_file(folder / stale, "left");
    test::write_file(dest() / ".meshlo-notours.part", "kept");
    test::write_file(dest() / ".meshlo-0123456789ABCDEF.part", "kept");
    UniqueFd folder(::open(dest().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    // This stands for a pull still at work: its file stays open during the extraction below and
    // uses the same kind of name as the stale ones.
    auto live = platform::PendingFile::create(folder.get(), platform::PendingNaming::hidden_name);
    ASSERT_TRUE(live) << live.error().message();
    ASSERT_TRUE(write_all(live->fd(), "live"));

    auto written = extract(build_zip({{"a.txt", "a"}, {"sub/b.txt", "b"}}));
    ASSERT_TRUE(written) << written.error().message();
    Tree left = test::tree(dest());
    std::string live_name;
    // The test doesn't know the live file's name, so it looks for the content. If the file is gone
    // the name stays empty and the length check fails.
    for (const auto& [path, content] : left)
        if (content == "live") live_name = path;
    EXPECT_EQ(live_name.size(), stale.size()) << "the live pull's part file went";
    left.erase(live_name);
    // The stale files next to "a.txt" and "b.txt" are gone; the one in "untouched" remains because
    // no entry was written there.
    EXPECT_EQ(left, (Tree{{"a.txt", "a"},
                          {"sub/", ""},
                          {"sub/b.txt", "b"},
                          {"untouched/", ""},
                          {"untouched/" + stale, "left"},
                          {".meshlo-notours.part", "kept"},
                          {".meshlo-0123456789ABCDEF.part", "kept"}}));
    // The other pull must still be able to complete and take its final name after this cleanup.
    ASSERT_TRUE(live->finish());
    ASSERT_TRUE(live->place("c.txt", platform::IfTaken::fail));
    EXPECT_EQ(test::read_file(dest() / "c.txt"), "live");
}

TEST_F(Extract, EarlierEntriesStayWhenALaterOneFails) {
    // Index 1 is "b.txt", so "a.txt" is written before the failure and "c.txt" is not attempted.
    std::string encrypted = test::with_entry_flags(build_zip({{"a.txt", "1"}, {"b.txt", "2"}, {"c.txt", "3"}}), 1,
                                                   test::zip_flag_encrypted);
    EXPECT_EQ(message_of(encrypted), "read source package entry");
    // Names are checked as entries are reached, not all in advance, so "c.txt" lands before the
    // bad one. Had the first package written it, this would report a conflict instead.
    EXPECT_EQ(message_of(build_zip({{"c.txt", "3"}, {"../x", "x"}})), "source package contains an unsafe path");
    EXPECT_EQ(test::tree(dest()), (Tree{{"a.txt", "1"}, {"c.txt", "3"}}));
}

TEST_F(Extract, TheWriteBudgetStopsABomb) {
    SyncLimits limits;
    // The budget is 1,048,576 bytes of unpacked content for the whole package. "one" takes 600,000
    // and leaves 448,576, too little for "two", so "three" is never reached.
    limits.written_bytes = 1 << 20;
    std::string zeros(600'000, '\0');
    EXPECT_EQ(message_of(build_zip({{"one", zeros}, {"two", zeros}, {"three", zeros}}), OnConflict::stop, limits),
              "write two");
    // A size understated in the directory is caught as the content comes in.
    std::string huge(3 << 20, 'z');
    EXPECT_EQ(message_of(build_zip({{"liar", huge, ZipMethod::deflate, 0100644, 100u}}), OnConflict::stop, limits),
              "write liar");
    // Neither "two" nor "liar" may leave a partial file behind.
    EXPECT_EQ(test::tree(dest()), (Tree{{"one", zeros}}));
}

TEST_F(Extract, AFolderSwappedForALinkMidwayCannotRedirectWrites) {
    std::vector<ZipEntry> entries;
    // Thousands of tiny files in one folder keep the extraction busy long enough for many swaps to
    // fall between its steps.
    for (int i = 0; i < 3000; ++i) entries.emplace_back("sub/f" + std::to_string(i) + ".txt", "x", ZipMethod::stored);
    std::string zip = build_zip(entries);
    fs::create_directories(dest() / "sub");
    std::atomic<bool> done = false;
    std::thread swapper([&] {
        // Errors are ignored on purpose: the extraction may create "sub" while it is away, which
        // makes a rename or the link fail. The loop just carries on.
        std::error_code ec;
        while (!done) {
            fs::rename(dest() / "sub", dest() / "real", ec);
            fs::create_directory_symlink(sandbox.outside(), dest() / "sub", ec);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            // Removes the link, not the folder it points to.
            fs::remove(dest() / "sub", ec);
            fs::rename(dest() / "real", dest() / "sub", ec);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    // Whether a round succeeds depends on timing, so the result is dropped; the real check is the
    // one in TearDown. Overwriting lets later rounds get past files left by earlier ones.
    for (int round = 0; round < 3; ++round) (void)extract(zip, OnConflict::overwrite);
    // The flag must be set before joining, or the thread would loop forever. Joining must come
    // before the end of the test, since the thread uses its locals by reference.
    done = true;
    swapper.join();
}

}  // namespace
}  // namespace meshlo::project_sync
