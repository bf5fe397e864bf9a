// The settings and workspace commands driven end to end through the headless host.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/settings.hpp"
#include "platform/files.hpp"
#include "support/host_process.hpp"

using namespace meshlo;
namespace fs = std::filesystem;

namespace {

class HostSettings : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/meshlo-host.XXXXXX";
        home = fs::canonical(mkdtemp(tmpl));
        env = {{"HOME", home.string()}, {"XDG_CONFIG_HOME", (home / "cfg").string()},
               {"XDG_DATA_HOME", (home / "data").string()}};
        file = home / "cfg" / "Harlix Meshlo V2" / "settings.json";
    }
    void TearDown() override { fs::remove_all(home); }

    fs::path home, file;
    std::map<std::string, std::string> env;
};

TEST_F(HostSettings, SettingsLifecycle) {
    test::HostProcess host({}, env);
    auto defaults = host.call("get_settings");
    EXPECT_EQ(defaults["ok"]["hotkey"], "Super+H");
    EXPECT_EQ(defaults["ok"]["baseUrl"], "https://api.harlix.example/api/v1/meshlo/hermes/openai/v1");
    EXPECT_FALSE(fs::exists(file));

    auto updated = host.call("update_settings", {{"next", {{"theme", "light"}, {"bogus", 1}}}});
    EXPECT_EQ(updated["ok"]["theme"], "light");
    EXPECT_FALSE(updated["ok"].contains("bogus"));
    fs::create_directories(home / "proj");
    auto rooted = host.call("set_workspace_root", {{"path", " " + (home / "proj").string() + " "}});
    EXPECT_EQ(rooted["ok"]["workspaceRoot"], (home / "proj").string());
    EXPECT_EQ(rooted["ok"]["theme"], "light");
    EXPECT_EQ(host.call("set_workspace_root", {{"path", "  "}})["err"], "workspace root cannot be empty");
    EXPECT_EQ(host.call("update_settings", {{"nExt", json::Value::object()}})["err"],
              "invalid args `next` for command `update_settings`: command update_settings missing required key next");
    EXPECT_EQ(host.finish(), 0);

    auto saved = platform::read_file(file);
    ASSERT_TRUE(saved);
    auto record = config::read_settings_file(*saved);
    ASSERT_TRUE(record);
    EXPECT_EQ(json::Value::parse(config::settings_to_json(*record)), rooted["ok"]);
    EXPECT_TRUE(saved->starts_with("{\n  \"hotkey\": \"Super+H\",\n"));
    EXPECT_FALSE(saved->ends_with("\n"));

    // A second run reads what the first one saved.
    test::HostProcess again({}, env);
    EXPECT_EQ(again.call("get_settings")["ok"], rooted["ok"]);
    EXPECT_EQ(again.finish(), 0);
}

TEST_F(HostSettings, UnreadableSettingsFolderIsFatal) {
    fs::create_directories(file);  // a folder where the file should be
    test::HostProcess host({}, env);
    EXPECT_EQ(host.finish(), 101);
    EXPECT_NE(host.stderr_text().find("init settings store"), std::string::npos) << host.stderr_text();
}

}  // namespace
