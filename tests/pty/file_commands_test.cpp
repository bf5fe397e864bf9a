// The file panel's commands on a fixture tree with links, a FIFO, a large file, a file
// that is not UTF-8 and a sibling folder whose name begins with the root's name.
#include <fcntl.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "pty/file_commands.hpp"
#include "pty/workspace_path.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"
#include "workspace_settings.hpp"

namespace meshlo::pty {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The two arrows take three bytes each in UTF-8, so the 69 characters are 73 bytes long. The
// terminal command words the same refusal with a plain "->", so the two texts cannot share one
// constant.
const std::string no_workspace = "no workspace folder approved (Settings \u2192 Provider \u2192 Workspace folder)";

// The temporary stream closes at the end of the statement, so the bytes are on disk before the
// next line runs. Binary mode and the std::string length keep CR LF pairs and NUL bytes as given.
void write_file(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

class FileCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Refusals name resolved paths. Resolving the base first keeps the expected texts right
        // even when the temporary folder itself is reached through a link.
        base = fs::canonical(tmp.path());
        root = base / "work";
        fs::create_directories(root / "sub");
        // A check that compared paths as plain strings would take "work2" for something inside
        // "work"; the cases that go there need a comparison by whole path components.
        fs::create_directories(base / "work2");
        fs::create_directories(base / "outside");
        write_file(root / "notes.txt", "hello\n");
        write_file(root / "empty.txt", "");
        // The length is spelled out because construction from a bare literal would stop at the
        // NUL: 3 bytes of byte order mark, 4 of "line", 2 of CR LF, 3 of "nul", the NUL and 3 of
        // "end" make 16.
        write_file(root / "bom.txt", std::string("\xEF\xBB\xBFline\r\nnul\0end", 16));
        write_file(root / "bad.txt", "ok\xFF");
        write_file(root / "sub" / "inner.txt", "inner");
        write_file(base / "work2" / "secret.txt", "sibling");
        write_file(base / "outside" / "secret.txt", "outside");
        // The byte FF cannot occur in UTF-8, so this name cannot go to the page as it is; the
        // listing is expected to show U+FFFD in its place.
        write_file(root / "name\xFF.txt", "x");
        { std::ofstream big(root / "big.txt"); }
        // Growing the empty file fills it with zero bytes, which are valid UTF-8. Reading it whole
        // can therefore fail on its size but not on its encoding.
        fs::resize_file(root / "big.txt", text_file_limit + 1024 * 1024);
        ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
        // Relative link targets are resolved from the link's own folder, here the root. The target
        // text "sub" is also what gives this link its size of 3.
        fs::create_directory_symlink("sub", root / "link_in");
        fs::create_directory_symlink("../outside", root / "link_out");
        fs::create_symlink("../outside/secret.txt", root / "file_out");
        settings.approve(root);
    }

    test::TempDir tmp;
    fs::path base, root;
    test::WorkspaceSettings settings;
};

// Takes any result type whose error has a message. A success yields a marker text instead of
// touching error(), so comparing it with an expected refusal fails readably.
std::string error_of(const auto& result) { return result ? std::string("<no error>") : result.error().message(); }

TEST_F(FileCommandsTest, RootIsAnsweredOrEmpty) {
    EXPECT_EQ(get_fs_root(settings.store()), root.string());
    settings.store_root(std::nullopt);
    EXPECT_EQ(get_fs_root(settings.store()), "");
    // A stored root whose folder does not exist is answered like no root at all, not with the
    // stored path.
    settings.store_root((base / "missing").string());
    EXPECT_EQ(get_fs_root(settings.store()), "");
}

TEST_F(FileCommandsTest, WithoutWorkspaceEverythingIsRefused) {
    settings.store_root(std::nullopt);
    EXPECT_EQ(no_workspace.size(), 73u);
    EXPECT_EQ(error_of(list_directory(settings.store(), "")), no_workspace);
    EXPECT_EQ(error_of(read_text_file(settings.store(), "notes.txt")), no_workspace);
}

TEST_F(FileCommandsTest, ListsTheRootWithRowsOfTheEntriesThemselves) {
    // Five spellings of the root: nothing, blanks, a dot, the absolute path, and a relative path
    // with blanks around it that must be trimmed first.
    for (std::string path : {std::string(), std::string("   "), std::string("."), root.string(), std::string(" ./ ")}) {
        auto rows = list_directory(settings.store(), path);
        ASSERT_TRUE(rows.has_value()) << path << ": " << rows.error().message();
        std::set<std::string> names;
        for (const auto& row : *rows) names.insert(row.name);
        // Comparing sets leaves the order of the rows open. The pipe and the links leading outside
        // are listed too, since a row describes the entry and not what it points to.
        EXPECT_EQ(names, (std::set<std::string>{"sub", "notes.txt", "empty.txt", "bom.txt", "bad.txt", "big.txt",
                                                "pipe", "link_in", "link_out", "file_out", "name\uFFFD.txt"}))
            << path;
    }
    auto rows = *list_directory(settings.store(), "");
    // Returns a copy of the row. For an unknown name it records a failure and hands back a default
    // row, so the remaining expectations still run.
    auto row = [&](const std::string& name) {
        for (const auto& r : rows)
            if (r.name == name) return r;
        ADD_FAILURE() << "no row " << name;
        return FileRow{};
    };
    EXPECT_TRUE(row("sub").isDir);
    EXPECT_EQ(row("sub").size, 0u);
    EXPECT_FALSE(row("link_in").isDir);  // a link to a folder is not a folder
    EXPECT_FALSE(row("link_out").isDir);
    EXPECT_EQ(row("link_in").size, 3u);  // the link's own length ("sub")
    EXPECT_EQ(row("big.txt").size, text_file_limit + 1024 * 1024);
    EXPECT_EQ(row("notes.txt").path, (root / "notes.txt").string());
    // The exact text fixes the key order and the value types the page receives; "hello\n" gives
    // the size 6. The path is pasted in raw, which holds as long as it has no character that JSON
    // escapes.
    EXPECT_EQ(json::compact(json::encode(row("notes.txt"))),
              R"({"isDir":false,"name":"notes.txt","path":")" + (root / "notes.txt").string() + R"(","size":6})");
}

// Paths are resolved before they are judged: "sub/.." ends at the root and lists, while "link_out"
// is refused under the name of the folder it leads to, not the name that was sent.
TEST_F(FileCommandsTest, ListingStaysInsideTheWorkspace) {
    struct Case {
        std::string path;
        std::string error;  // empty: lists
    } cases[] = {
        {"sub", ""},
        {(root / "sub").string(), ""},
        {"link_in", ""},
        {"sub/..", ""},
        {"..", "path outside approved scope: " + base.string()},
        {"../work2", "path outside approved scope: " + (base / "work2").string()},
        {(base / "work2").string(), "path outside approved scope: " + (base / "work2").string()},
        {"link_out", "path outside approved scope: " + (base / "outside").string()},
        {"/", "path outside approved scope: /"},
        {"missing", "No such file or directory (os error 2)"},
        {"notes.txt", "Not a directory (os error 20)"},
    };
    for (const auto& c : cases) {
        auto rows = list_directory(settings.store(), c.path);
        if (c.error.empty())
            EXPECT_TRUE(rows.has_value()) << c.path << ": " << error_of(rows);
        else
            EXPECT_EQ(error_of(rows), c.error) << c.path;
    }
    // The folder "sub" holds one entry, so front() is that row. Listing through "link_in" gives
    // the same path, because rows are built from the resolved folder.
    EXPECT_EQ(list_directory(settings.store(), "sub")->front().path, (root / "sub" / "inner.txt").string());
    EXPECT_EQ(list_directory(settings.store(), "link_in")->front().path, (root / "sub" / "inner.txt").string());
}

TEST_F(FileCommandsTest, EmptyFolderListsAsEmpty) {
    fs::create_directory(root / "hollow");
    auto rows = list_directory(settings.store(), "hollow");
    // Stops here on an error, since the next line dereferences the result. An empty folder must be
    // a success with no rows.
    ASSERT_TRUE(rows.has_value());
    EXPECT_TRUE(rows->empty());
}

// Unlike listing, where a blank path means the root, reading refuses it. Contents come back byte
// for byte, with byte order mark, CR LF and NUL kept. The refused size is 8,388,608 + 1,048,576 =
// 9,437,184 bytes.
TEST_F(FileCommandsTest, ReadsTextFilesInsideTheWorkspaceOnly) {
    struct Case {
        std::string path;
        // Compared when the error is empty; the refused cases leave it blank.
        std::string text;
        std::string error;
    } cases[] = {
        {"notes.txt", "hello\n", ""},
        {" notes.txt ", "hello\n", ""},
        {"empty.txt", "", ""},
        {"bom.txt", std::string("\xEF\xBB\xBFline\r\nnul\0end", 16), ""},
        {"link_in/inner.txt", "inner", ""},
        {(root / "sub" / "inner.txt").string(), "inner", ""},
        {"", "", "path cannot be empty"},
        {"  ", "", "path cannot be empty"},
        {".", "", "Is a directory (os error 21)"},
        {"sub", "", "Is a directory (os error 21)"},
        {"bad.txt", "", "stream did not contain valid UTF-8"},
        {"big.txt", "", "file is too large to open: 9437184 bytes (limit 8388608 bytes)"},
        {"pipe", "", "not a regular file: " + (root / "pipe").string()},
        {"file_out", "", "path outside approved scope: " + (base / "outside" / "secret.txt").string()},
        {"../work2/secret.txt", "", "path outside approved scope: " + (base / "work2" / "secret.txt").string()},
        {(base / "outside" / "secret.txt").string(), "",
         "path outside approved scope: " + (base / "outside" / "secret.txt").string()},
        {"missing.txt", "", "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        // A FIFO would hold a careless reader forever; bound the wait.
        auto reading = std::async(std::launch::async, [&] { return read_text_file(settings.store(), c.path); });
        ASSERT_EQ(reading.wait_for(5s), std::future_status::ready) << c.path;
        auto text = reading.get();
        if (c.error.empty()) {
            ASSERT_TRUE(text.has_value()) << c.path << ": " << error_of(text);
            EXPECT_EQ(*text, c.text) << c.path;
        } else {
            EXPECT_EQ(error_of(text), c.error) << c.path;
        }
    }
}

TEST_F(FileCommandsTest, APreviewIsTheWholeOfASmallFileAndOnlyTheHeadAndEndOfALargeOne) {
    // The head's last character straddles the preview's end.
    std::string kanji = "\xE6\xBC\xA2";
    // One byte short of the head's limit, then a character of two bytes: the limit falls between
    // them, so the head must give up the whole character. The filler keeps the head and the tail
    // apart.
    std::string large = std::string(preview_head_bytes - 1, 'a') + "\xC3\xA9" + std::string(64 * 1024, 'm');
    for (int i = 0; i < 5000; ++i) large += kanji;
    write_file(root / "large.txt", large);
    // Exactly as long as the head may be, which still counts as small and comes back whole.
    write_file(root / "fits.txt", std::string(preview_head_bytes, 'f'));
    // One byte over the limit, so it takes the large file's path, with the bad byte at the very
    // start of the head.
    write_file(root / "large_bad.txt", "\xFF" + std::string(preview_head_bytes, 'b'));

    auto preview = read_text_preview(settings.store(), "large.txt");
    ASSERT_TRUE(preview) << error_of(preview);
    EXPECT_EQ(preview->size, large.size());
    EXPECT_FALSE(preview->text);
    EXPECT_EQ(preview->head, std::string(preview_head_bytes - 1, 'a'));
    std::string end;
    // The tail is measured in characters, not bytes: one more than the constant, at three bytes
    // each.
    for (std::size_t i = 0; i < preview_tail_characters + 1; ++i) end += kanji;
    EXPECT_EQ(preview->tail, end);
    // What goes to the page is bounded by the preview, not by the file.
    EXPECT_LT(preview_json(*preview).size(), preview_head_bytes + 16 * 1024);

    struct Case {
        std::string path;
        // Kept apart from an empty string: "empty.txt" must have a text that is empty, while a
        // refused file has none. The size check below dereferences it, so a case without an error
        // needs a text.
        std::optional<std::string> text;
        std::string error;
    } cases[] = {
        {"notes.txt", "hello\n", ""},
        {"empty.txt", "", ""},
        {"fits.txt", std::string(preview_head_bytes, 'f'), ""},
        {"bad.txt", std::nullopt, "stream did not contain valid UTF-8"},
        {"large_bad.txt", std::nullopt, "stream did not contain valid UTF-8"},
        {"pipe", std::nullopt, "not a regular file: " + (root / "pipe").string()},
        {"file_out", std::nullopt, "path outside approved scope: " + (base / "outside" / "secret.txt").string()},
    };
    for (const auto& c : cases) {
        auto got = read_text_preview(settings.store(), c.path);
        if (c.error.empty()) {
            ASSERT_TRUE(got) << c.path << ": " << error_of(got);
            EXPECT_EQ(got->text, c.text) << c.path;
            EXPECT_EQ(got->size, c.text->size()) << c.path;
            EXPECT_FALSE(got->head || got->tail) << c.path;
        } else {
            EXPECT_EQ(error_of(got), c.error) << c.path;
        }
    }
    // Past the whole read's limit, a text file still previews.
    auto big = read_text_preview(settings.store(), "big.txt");
    ASSERT_TRUE(big) << error_of(big);
    EXPECT_EQ(big->size, text_file_limit + 1024 * 1024);
    // The file is all zero bytes, each a character of one byte, so no character straddles the
    // limit and the head fills it exactly.
    EXPECT_EQ(big->head->size(), preview_head_bytes);
}

TEST(PreviewJson, ReadsBackAsThePreviewWithOnlyTheTextsItHas) {
    // Every byte JSON escapes, and characters of two, three and four bytes.
    using namespace std::string_literals;
    // The s suffix takes the literal's full length; without it the string would end at the NUL in
    // the middle.
    const std::string escaped = "q\"b\\s/\b\f\n\r\t\x01\x1F\0 \xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80"s;
    const std::uint64_t size = escaped.size();
    // The large case has a size that does not fit in 32 bits and a head of more than 300,000
    // bytes, with the escaped characters after the long plain run.
    struct Case {
        TextPreview preview;
        json::Ordered expected;  // in the order the page has always been sent
    } cases[] = {
        {{.size = size, .text = escaped, .head = std::nullopt, .tail = std::nullopt},
         {{"size", size}, {"text", escaped}}},
        {{.size = 0, .text = "", .head = std::nullopt, .tail = std::nullopt}, {{"size", 0}, {"text", ""}}},
        {{.size = 9'000'000'000, .text = std::nullopt, .head = std::string(300'000, 'h') + escaped, .tail = escaped},
         {{"size", 9'000'000'000}, {"head", std::string(300'000, 'h') + escaped}, {"tail", escaped}}},
    };
    for (const auto& c : cases) {
        std::string written = preview_json(c.preview);
        auto read = json::parse_document(written);
        ASSERT_TRUE(read) << read.error();
        // Messages show the first 80 bytes, because the large case's document would flood the log.
        EXPECT_EQ(read->value, json::Value(c.expected)) << written.substr(0, 80);
        // As the JSON kit's compact writer writes it, byte for byte.
        EXPECT_EQ(written, json::compact(c.expected)) << written.substr(0, 80);
    }
}

TEST_F(FileCommandsTest, LinkSwappedInAfterTheCheckCannotLeadOut) {
    // What the read opens once a resolved path has had a link put in its way.
    auto opened = open_workspace_path(root, root / "link_out" / "secret.txt", O_RDONLY);
    ASSERT_FALSE(opened.has_value());
    // This call skips the resolving step, so the refusal names the path as passed, with the link
    // still in it, not the link's target.
    EXPECT_EQ(opened.error().message(), "path outside approved scope: " + (root / "link_out" / "secret.txt").string());
    // A link that stays inside the root must still open; refusing links altogether would fail
    // here.
    EXPECT_TRUE(open_workspace_path(root, root / "link_in" / "inner.txt", O_RDONLY).has_value());
}

TEST(DefaultWorkspaceRoot, DocumentsFolderElseHome) {
    test::TempHome home;
    const auto isolated = home.apply();

    // The steps build on one another, and their order matters: a bare home answers itself, an
    // existing Documents folder replaces it, and a folder named in user-dirs.dirs then wins
    // although Documents still exists.
    EXPECT_EQ(get_default_workspace_root(), home.dir().string());
    fs::create_directory(home.dir() / "Documents");
    EXPECT_EQ(get_default_workspace_root(), (home.dir() / "Documents").string());
    fs::create_directories(home.config());
    fs::create_directories(home.dir() / "Papers");
    // $HOME is written literally, so the function under test has to expand it.
    write_file(home.config() / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    EXPECT_EQ(get_default_workspace_root(), (home.dir() / "Papers").string());
    ::setenv("HOME", (home.dir() / "missing").c_str(), 1);
    // With HOME naming a folder that does not exist, there is nothing left to offer and the answer
    // is empty.
    EXPECT_EQ(get_default_workspace_root(), "");
}

}  // namespace
}  // namespace meshlo::pty
