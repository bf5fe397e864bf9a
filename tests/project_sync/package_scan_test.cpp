// The package scan: what refuses a package, what counts, what conflicts.
#include <gtest/gtest.h>

#include "project_sync/package_scan.hpp"
#include "support/zip_builder.hpp"
#include "support/zip_edits.hpp"
#include "sync_fixture.hpp"

namespace meshlo::project_sync {
namespace {

namespace fs = std::filesystem;
using test::build_zip;
using test::ZipEntry;
using test::ZipMethod;

// Zips built as strings are handed to the scan, which answers with a file count, a list of names
// already taken in the destination, or an error that refuses the whole package. A test may first
// put files under dest(), then builds a zip, patches its headers where a builder option is not
// enough, and calls scan() for the full result or message_of() for the text alone. The sandbox is
// a fixture member, so googletest gives each test a fresh one. Scanning must leave the disk
// untouched, and two tests check that.
class Scan : public ::testing::Test {
protected:
    fs::path dest() const { return sandbox.root() / "proj"; }
    Result<SourcePackageScan> scan(const std::string& zip, SyncLimits limits = {}) {
        return scan_source_package(zip, dest(), limits);
    }
    // Success becomes "<scanned>", so one string comparison covers both outcomes and a package
    // wrongly accepted shows up as a mismatch.
    std::string message_of(const std::string& zip, SyncLimits limits = {}) {
        auto s = scan(zip, limits);
        return s ? "<scanned>" : s.error().message();
    }
    test::SyncSandbox sandbox;
};

TEST_F(Scan, CountsFilesAndListsTheOnesThatExist) {
    test::write_file(dest() / "src" / "styles.css", "old");
    test::write_file(dest() / "README.md", "old");
    fs::create_directories(dest() / "assets");
    // This link's target does not exist, so a check that follows links would call the name free.
    // The expected conflict holds only if the link itself is looked at.
    fs::create_symlink("gone", dest() / "dangling");
    fs::create_directory_symlink(sandbox.outside(), dest() / "out");
    std::string zip = build_zip({
        {"src/", ""},
        {"src/styles.css", "body{}"},
        {"src/new.ts", "x"},
        {"docs/../README.md", "readme"},
        {"assets", "a file where a folder stands"},
        {"dangling", "d"},
        {"out", "o"},
        {"", "nameless"},
        {"src\\win.txt", "w"},
    });
    auto result = scan(zip);
    ASSERT_TRUE(result) << result.error().message();
    // Nine entries go in; the folder "src/" and the entry with an empty name are not counted,
    // which leaves 7.
    EXPECT_EQ(result->fileCount, 7u);
    // Conflicts keep the archive's order and spelling. "docs/../README.md" matches README.md
    // although the destination has no docs folder, so the ".." must be resolved before the disk is
    // asked.
    EXPECT_EQ(result->conflicts,
              (std::vector<std::string>{"src/styles.css", "docs/../README.md", "assets", "dangling", "out"}));
    EXPECT_EQ(test::read_file(dest() / "src" / "styles.css"), "old");
    EXPECT_FALSE(fs::exists(dest() / "src" / "new.ts"));
}

TEST_F(Scan, EmptyPackagesAndNewDestinations) {
    // A trailing backslash marks a folder just as a trailing slash does, so neither entry counts
    // as a file.
    auto only_folders = scan(build_zip({{"a/", ""}, {"a\\b\\", ""}}));
    ASSERT_TRUE(only_folders);
    EXPECT_EQ(only_folders->fileCount, 0u);
    auto no_entries = scan(build_zip({}));
    ASSERT_TRUE(no_entries);
    EXPECT_EQ(no_entries->fileCount, 0u);
    auto fresh = scan(build_zip({{"a.txt", "1"}, {"b/c.txt", "2"}}));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->fileCount, 2u);
    EXPECT_TRUE(fresh->conflicts.empty());
    EXPECT_FALSE(fs::exists(dest()));

    test::write_file(sandbox.root() / "notes.txt", "n");
    // The destination's parent is a regular file, so looking up a.txt fails with "not a directory"
    // rather than "not found". The scan takes that as nothing being there, not as an error.
    auto below_a_file = scan_source_package(build_zip({{"a.txt", "1"}}), sandbox.root() / "notes.txt" / "sub");
    ASSERT_TRUE(below_a_file) << below_a_file.error().message();
    EXPECT_TRUE(below_a_file->conflicts.empty());
}

TEST_F(Scan, RefusedPackages) {
    const std::string unsafe = "source package contains an unsafe path";
    test::write_file(dest() / "a.txt", "exists");
    std::string stored_a = build_zip({{"a.txt", "1", ZipMethod::stored}});
    std::string damaged_header = stored_a;
    // Only the first byte of the local header's signature changes; the central directory at the
    // end stays whole. Opening must therefore check more than the directory.
    damaged_header[0] = 'X';
    struct Case {
        const char* what;
        std::string zip;
        std::string message;
    };
    // a.txt exists in the destination, so the traversal row meets a conflict first and must still
    // be refused. The NUL row passes a length of 7 because the literal would otherwise end after
    // "ok". The encrypted row flags the second entry, so a readable first entry does not save the
    // package.
    const Case cases[] = {
        {"no bytes", "", "open source package zip"},
        {"not a zip", "just some text", "open source package zip"},
        {"cut short", stored_a.substr(0, stored_a.size() - 5), "open source package zip"},
        {"damaged local header", damaged_header, "open source package zip"},
        {"traversal after a conflict", build_zip({{"a.txt", "1"}, {"../evil.txt", "x"}}), unsafe},
        {"absolute", build_zip({{"/etc/x", "x"}}), unsafe},
        {"drive", build_zip({{"C:\\x", "x"}}), unsafe},
        {"drive relative", build_zip({{"C:x", "x"}}), unsafe},
        {"share", build_zip({{"\\\\server\\share\\x", "x"}}), unsafe},
        {"NUL in name", build_zip({{std::string("ok\0.txt", 7), "x"}}), unsafe},
        {"unsafe folder", build_zip({{"../up/", ""}}), unsafe},
        {"encrypted", test::with_entry_flags(build_zip({{"a.txt", "1"}, {"b.txt", "2"}}), 1, test::zip_flag_encrypted),
         "read source package entry"},
        {"unknown method", test::with_method(stored_a, 0, 77), "read source package entry"},
    };
    for (const auto& c : cases) EXPECT_EQ(message_of(c.zip), c.message) << c.what;
}

TEST_F(Scan, LimitsOnEntriesAndDeclaredSizes) {
    SyncLimits limits;
    limits.entries = 3;
    limits.written_bytes = 10;
    // The count comes first: the name given twice is never reached.
    auto four = build_zip({{"a", ""}, {"b", ""}, {"c", ""}, {"a", ""}});
    auto over = scan(four, limits);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message(), "open source package zip");
    EXPECT_EQ(over.error().cause()->message(), "Zip archive has more than 3 entries");

    // The sizes are added up over the package: 6 + 5 = 11 is over the limit of 10, though neither
    // entry is over it alone.
    EXPECT_EQ(message_of(build_zip({{"a", "123456"}, {"b", "12345"}}), limits), "read source package entry");
    // One byte of content declares 4294967280 bytes, and the declared figure is enough to refuse
    // it.
    EXPECT_EQ(message_of(build_zip({{"a", "1", ZipMethod::deflate, 0100644, 0xFFFFFFF0u}}), limits),
              "read source package entry");
    // 5 + 5 = 10 meets the limit exactly and passes, so the bound is inclusive.
    EXPECT_EQ(message_of(build_zip({{"a", "12345"}, {"b", "12345"}}), limits), "<scanned>");
}

TEST_F(Scan, NamesAreDecodedByTheirFlags) {
    test::write_file(dest() / "\xC3\xA9t\xC3\xA9.txt", "exists");  // "été.txt"
    // The literal is split because "b" and "e" are hex digits and would be read as part of the
    // \xBC escape.
    test::write_file(dest() /
                         "\xC3\xBC"
                         "ber.txt",
                     "exists");  // "über.txt"
    test::write_file(dest() / "unicode-path.txt", "exists");
    test::write_file(dest() / "stale-name.txt", "exists");
    std::string zip = build_zip({{"\xC3\xA9t\xC3\xA9.txt", "1"},
                                 {"\x81"
                                  "ber.txt",
                                  "2"},
                                 {"stored-name.txt", "3"},
                                 {"stale-name.txt", "4"}});
    // Entry 0 is marked as UTF-8, while entry 1 keeps its single byte \x81 without the flag and
    // must come out as "ü", as in code page 437.
    zip = test::with_entry_flags(zip, 0, test::zip_flag_utf8);
    zip = test::with_unicode_path(zip, 2, "unicode-path.txt");
    // A Unicode Path field whose checksum does not cover the stored name is ignored.
    zip = test::with_unicode_path(zip, 3, "ignored.txt", false);
    auto result = scan(zip);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->conflicts, (std::vector<std::string>{"\xC3\xA9t\xC3\xA9.txt",
                                                           "\xC3\xBC"
                                                           "ber.txt",
                                                           "unicode-path.txt", "stale-name.txt"}));
}

TEST_F(Scan, ALookUpThatFailsOtherwiseThanNotFoundFailsTheScan) {
    // The folder has to exist: otherwise the look-up would stop at the missing parent with "not
    // found" and the 300-character name would pass as free.
    fs::create_directories(dest());
    std::string long_name(300, 'n');
    auto result = scan(build_zip({{"ok.txt", "1"}, {long_name, "2"}}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "inspect " + long_name);
    EXPECT_EQ(result.error().cause()->message(), "File name too long (os error 36)");
}

}  // namespace
}  // namespace meshlo::project_sync
