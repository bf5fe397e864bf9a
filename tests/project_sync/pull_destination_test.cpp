// The destination check: inside the approved workspace, judged on the real location of
// the nearest existing part of the request.
#include <gtest/gtest.h>

#include "project_sync/pull_destination.hpp"
#include "sync_fixture.hpp"

namespace meshlo::project_sync {
namespace {

namespace fs = std::filesystem;

class Destination : public ::testing::Test {
protected:
    // Every test starts from the same tree, because the check resolves what is really on disk:
    // link_out leads out of the root, link_in leads to a folder within it, and notes.txt is a
    // plain file that a request may name as if it were a folder.
    void SetUp() override {
        fs::create_directories(root() / "proj" / "sub");
        test::write_file(root() / "notes.txt", "n");
        fs::create_directory_symlink(sandbox.outside(), root() / "link_out");
        fs::create_directory_symlink(root() / "proj", root() / "link_in");
    }
    fs::path root() const { return sandbox.root(); }
    test::SyncSandbox sandbox;
};

TEST_F(Destination, AcceptedRequests) {
    std::string r = root().string();
    struct Case {
        std::string requested;
        fs::path destination;
    };
    // Relative requests are trimmed, U+00A0 and U+3000 included, lose their "." parts and have
    // backslashes read as separators. Absolute ones keep a "." part or a trailing slash. Names
    // such as a..b and ..x only contain dots and are not parent parts.
    const Case cases[] = {
        {"proj", root() / "proj"},
        {" \t proj \n", root() / "proj"},
        {"\u00A0proj\u3000", root() / "proj"},
        {".", root()},
        {"proj/./sub", root() / "proj" / "sub"},
        {"proj\\sub", root() / "proj" / "sub"},
        {"a..b", root() / "a..b"},
        {"..x/y", root() / "..x" / "y"},
        {"new\\deeper", root() / "new" / "deeper"},
        {"link_in/x", root() / "link_in" / "x"},
        {"notes.txt/sub", root() / "notes.txt" / "sub"},
        {r, root()},
        {"  " + r + "/proj/  ", r + "/proj/"},
        {r + "/./proj", r + "/./proj"},
        {r + "\\proj\\new", r + "/proj/new"},
        {r + "//proj", r + "//proj"},
    };
    for (const auto& c : cases) {
        auto destination = resolve_pull_destination(root(), c.requested);
        ASSERT_TRUE(destination) << c.requested << ": " << destination.error().message();
        EXPECT_EQ(*destination, c.destination) << c.requested;
    }
    // Resolving creates nothing: new\deeper was accepted above and its first folder is still
    // absent.
    EXPECT_FALSE(fs::exists(root() / "new"));
}

TEST_F(Destination, RefusedRequests) {
    const std::string empty = "Choose a local destination folder inside the approved workspace.";
    const std::string traversal = "Destination path cannot contain parent directory traversal.";
    const std::string outside = "Destination must stay inside the approved workspace root.";
    std::string base = sandbox.base().string();
    struct Case {
        std::string requested;
        std::string message;
    };
    // A ".." part is refused wherever it stands, even in proj/.., which would end at the root
    // again. Drive and share forms count as outside, although C:proj could be an ordinary file
    // name on Linux. For link_out/deeper/still the nearest existing part is the link, and its
    // target decides.
    const Case cases[] = {
        {"", empty},
        {" \t\r\n", empty},
        {"a\\..\\b", traversal},
        {"a/../b", traversal},
        {"..", traversal},
        {"proj/..", traversal},
        {base + "/work/../outside", traversal},
        {base + "/outside", outside},
        {base + "/work2/x", outside},
        {base, outside},
        {"/", outside},
        {"link_out", outside},
        {"link_out/deeper/still", outside},
        {"C:\\work", outside},
        {"C:proj", outside},
        {"\\\\server\\share\\x", outside},
        {"\\\\?\\C:\\work", outside},
        {"//server/share", outside},
    };
    for (const auto& c : cases) {
        auto destination = resolve_pull_destination(root(), c.requested);
        ASSERT_FALSE(destination) << c.requested;
        EXPECT_EQ(destination.error().message(), c.message) << c.requested;
    }
}

TEST_F(Destination, ARootThatWentAwayCannotBeCanonicalised) {
    fs::path gone = sandbox.base() / "gone";
    // Made and removed again, so that the root is surely absent while its parent exists.
    fs::create_directories(gone);
    fs::remove(gone);
    auto destination = resolve_pull_destination(gone, "x");
    ASSERT_FALSE(destination);
    // The nearest existing ancestor is the sandbox itself, which canonicalises fine.
    EXPECT_EQ(destination.error().message(), "canonicalize approved workspace");
    // The outer message names only the failed step; the system's reason is kept in the cause.
    ASSERT_NE(destination.error().cause(), nullptr);
    EXPECT_EQ(destination.error().cause()->message(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace meshlo::project_sync
