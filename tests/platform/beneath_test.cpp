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
    test::TempDir tmp;
    UniqueFd root_fd;
};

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
        EXPECT_EQ(opened ? 0 : opened.error(), c.error) << c.relative;
    }
}

TEST_F(Beneath, StepsOneLevelAtATimeSeeALinkAsALink) {
    auto child = open_child_folder(root_fd.get(), "in");
    ASSERT_TRUE(child) << child.error().message();
    auto linked = open_child_folder(root_fd.get(), "inner_link");
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().message(), "Not a directory (os error 20)");

    struct stat st {};
    ASSERT_EQ(stat_child(root_fd.get(), "inner_link", st, Links::no_follow), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat_child(root_fd.get(), "inner_link", st, Links::follow), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(stat_child(root_fd.get(), "missing", st, Links::no_follow), ENOENT);
}

}  // namespace
}  // namespace meshlo::platform
