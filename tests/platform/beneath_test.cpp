// Opening below a folder: no "..", absolute path or link leads out of it, and the steps
// that take one level at a time see a link as a link.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>

#include "platform/beneath.hpp"
#include "support/temp_dir.hpp"

namespace meshlo::platform {
namespace {

namespace fs = std::filesystem;

class Beneath : public ::testing::Test {
protected:
    // Both links that lead out have a target that exists: "../outside" is resolved from the link's
    // own folder, root, and so reaches the same place as the absolute link. A refusal therefore
    // comes from the boundary and not from a dangling link.
    void SetUp() override {
        fs::create_directories(root() / "in");
        fs::create_directories(tmp.path() / "outside");
        std::ofstream(root() / "in" / "file") << "inside";
        std::ofstream(tmp.path() / "outside" / "secret") << "outside";
        fs::create_directory_symlink(tmp.path() / "outside", root() / "absolute_link");
        fs::create_directory_symlink("../outside", root() / "climbing_link");
        fs::create_directory_symlink("in", root() / "inner_link");
        auto folder = open_folder_path(root());
        ASSERT_TRUE(folder) << folder.error().message();
        root_fd = std::move(*folder);
    }
    fs::path root() const { return tmp.path() / "root"; }
    // Declared before root_fd, so the descriptor is closed before the temporary folder goes away.
    test::TempDir tmp;
    UniqueFd root_fd;
};

// A ".." is not forbidden as such: "in/../in/file" never rises above the root and opens, while
// "../outside/secret" does and gives EXDEV.
TEST_F(Beneath, OpensOnlyWhatLiesBelowTheFolder) {
    struct Case {
        const char* relative;
        int error;  // 0: opens
    } cases[] = {
        {"in/file", 0},
        {"inner_link/file", 0},
        {"in/../in/file", 0},
        {"../outside/secret", EXDEV},
        {"absolute_link/secret", EXDEV},
        {"climbing_link/secret", EXDEV},
        {"/etc/hostname", EXDEV},
        {"in/missing", ENOENT},
    };
    for (const auto& c : cases) {
        auto opened = open_beneath(root_fd.get(), c.relative, O_RDONLY);
        // Success counts as 0, and an error without a system code as -1, which no case expects, so
        // it cannot pass unnoticed.
        EXPECT_EQ(opened ? 0 : opened.error().os_code().value_or(-1), c.error) << c.relative;
    }
}

TEST_F(Beneath, StepsOneLevelAtATimeSeeALinkAsALink) {
    auto child = open_child_folder(root_fd.get(), "in");
    ASSERT_TRUE(child) << child.error().message();
    // This link stays inside the root, and open_beneath follows it in the test above; a single
    // step refuses it all the same, because it is not itself a folder.
    auto linked = open_child_folder(root_fd.get(), "inner_link");
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().message(), "Not a directory (os error 20)");
    EXPECT_EQ(linked.error().os_code(), ENOTDIR);

    auto own = stat_child(root_fd.get(), "inner_link", Links::no_follow);
    ASSERT_TRUE(own);
    EXPECT_TRUE(S_ISLNK(own->st_mode));
    auto followed = stat_child(root_fd.get(), "inner_link", Links::follow);
    ASSERT_TRUE(followed);
    EXPECT_TRUE(S_ISDIR(followed->st_mode));
    auto missing = stat_child(root_fd.get(), "missing", Links::no_follow);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().os_code(), ENOENT);
    EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace meshlo::platform
