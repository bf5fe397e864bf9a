// Which existing files a save may replace: the file's mode decides for root too, whom the
// OS lets write anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/files.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using meshlo::platform::may_replace;
using meshlo::platform::rewrite_user_file;

namespace {

class UserFile : public ::testing::Test {
protected:
    fs::path file_with_mode(const char* name, fs::perms mode) const {
        fs::path p = dir / name;
        std::ofstream(p) << "before";
        fs::permissions(p, mode);
        return p;
    }
    meshlo::test::TempDir folder;
    fs::path dir = folder.path();
};

TEST_F(UserFile, ModeDecidesWhetherAFileMayBeReplaced) {
    using fs::perms;
    struct Case {
        const char* name;
        perms mode;
        bool replaceable;
    } cases[] = {
        {"owner-writable", perms::owner_read | perms::owner_write, true},
        {"read-only", perms::owner_read | perms::group_read | perms::others_read, false},
        {"no permissions at all", perms::none, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = file_with_mode(c.name, c.mode);
        EXPECT_EQ(may_replace(p), c.replaceable);
        auto written = rewrite_user_file(p, "after");
        EXPECT_EQ(written.has_value(), c.replaceable);
        if (!c.replaceable) {
            EXPECT_EQ(written.error().message(), "Permission denied (os error 13)");
            EXPECT_EQ(fs::file_size(p), 6u) << "the refused file was changed";
        }
    }
    EXPECT_TRUE(may_replace(dir / "not there yet"));
    EXPECT_TRUE(rewrite_user_file(dir / "not there yet", "new"));
}

TEST_F(UserFile, RootMayReplaceAFileThatItsOwnerMayWrite) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    auto p = file_with_mode("theirs", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(::chown(p.c_str(), 12345, 12345), 0);
    // Root may write a file whose owner may write it; only a file nobody may write is refused.
    EXPECT_TRUE(may_replace(p));
}

}  // namespace
