/*
 * Checks how text typed as a workspace root becomes a stored canonical folder, and how a stored
 * root is judged when it is used. set_workspace_root trims, expands and checks its input, then
 * updates the store or leaves it untouched; approved_workspace_root takes a Settings value and
 * looks at the disk again. The fixture supplies a folder with a space in its name, a plain file
 * and a link to the folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/workspace_root.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

using namespace meshlo::config;
namespace fs = std::filesystem;

namespace {

class WorkspaceRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root / "work space");
        std::ofstream(root / "file.txt") << "x";
        fs::create_directory_symlink(root / "work space", root / "link");
        auto s = load_settings_store_at(root / "cfg" / "settings.json");
        store = *s;
    }

    meshlo::test::TempDir dir;
    fs::path root = dir.path();
    std::shared_ptr<SettingsStore> store;
};

TEST_F(WorkspaceRootTest, SetWorkspaceRootAnswers) {
    const std::string folder = (root / "work space").string();
    // Points "~" at the temporary folder; it has to stay alive until the loop below has run.
    meshlo::test::ScopedEnv home{"HOME", root.string()};
    // Trimming covers Unicode white space such as U+00A0 and U+3000, while the space inside "work
    // space" stays. Messages quote the trimmed text. Only "~" alone or before a slash is expanded,
    // so "~nobody-here/x" is looked up as written.
    struct Case {
        std::string input;
        std::string error;   // empty: success
        std::string stored;  // the canonical text on success
    } cases[] = {
        {"  " + folder + "\u00a0\n", "", folder},
        {(root / "link").string(), "", folder},
        {(root / "file.txt").string(), "workspace root is not a directory: " + (root / "file.txt").string(), ""},
        {(root / "nothing").string() + " ", "workspace root does not exist: " + (root / "nothing").string(), ""},
        {" \t\u3000", "workspace root cannot be empty", ""},
        {"", "workspace root cannot be empty", ""},
        {".", "", fs::current_path().string()},
        {" ~/work space", "", folder},
        {"~", "", fs::canonical(root).string()},
        {"~nobody-here/x", "workspace root does not exist: ~nobody-here/x", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // A copy of the whole record, so a refused root can be shown to change no other setting
        // either.
        auto before = store->current();
        auto r = set_workspace_root(*store, c.input);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << r.error().message();
            EXPECT_EQ(r->workspaceRoot, c.stored);
            EXPECT_EQ(store->current().workspaceRoot, c.stored);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), c.error);
            EXPECT_EQ(store->current(), before);
        }
    }
}

TEST_F(WorkspaceRootTest, ApprovedRootIsWorkedOutOnEveryUse) {
    Settings s = default_settings();
    // An unset root and a blank one both give no folder, not an error.
    EXPECT_FALSE(approved_workspace_root(s));
    s.workspaceRoot = "   ";
    EXPECT_FALSE(approved_workspace_root(s));
    s.workspaceRoot = " " + (root / "link").string() + " ";
    EXPECT_EQ(approved_workspace_root(s), root / "work space");
    s.workspaceRoot = (root / "file.txt").string();
    EXPECT_FALSE(approved_workspace_root(s));

    // The same Settings value gives nothing while the folder is gone and the path again once it is
    // back, so an earlier answer says nothing about a later one.
    s.workspaceRoot = (root / "work space").string();
    fs::remove_all(root / "work space");
    EXPECT_FALSE(approved_workspace_root(s));
    fs::create_directories(root / "work space");
    EXPECT_EQ(approved_workspace_root(s), root / "work space");
}

TEST_F(WorkspaceRootTest, RefusesAPathThatIsNotValidUtf8) {
    // Linux allows the byte 0xff in a name. The folder is created so that the refusal comes from
    // its encoding, not from its absence.
    fs::path odd = root / std::string("bad\xff");
    fs::create_directories(odd);
    auto r = set_workspace_root(*store, odd.string());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("workspace root path is not valid UTF-8")) << r.error().message();
    EXPECT_FALSE(store->current().workspaceRoot);
}

}  // namespace
