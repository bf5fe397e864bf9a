// The settings and workspace commands driven end to end through the headless host.
#include <gtest/gtest.h>

#include <cfloat>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/time.h>

#include "base/endpoints.hpp"
#include "config/settings.hpp"
#include "platform/files.hpp"
#include "support/host_process.hpp"
#include "support/temp_home.hpp"

using namespace meshlo;
namespace fs = std::filesystem;

namespace {

// Member order matters: home, file and env are all computed from temp_home, so it must stay
// declared first. Each test gets a fresh fixture and so starts without a settings file unless it
// makes one.
class HostSettings : public ::testing::Test {
protected:
    test::TempHome temp_home;
    fs::path home = temp_home.dir();
    fs::path file = temp_home.config() / "Harlix Meshlo V2" / "settings.json";
    std::map<std::string, std::string> env = temp_home.env();
};

TEST_F(HostSettings, SettingsLifecycle) {
    test::HostProcess host({}, env);
    auto defaults = host.call("get_settings");
    EXPECT_EQ(defaults["ok"]["hotkey"], "Super+H");
    EXPECT_EQ(defaults["ok"]["baseUrl"], "https://api.harlix.example/api/v1/meshlo/hermes/openai/v1");
    // Answering the defaults must not write them; the file appears only once something is changed.
    EXPECT_FALSE(fs::exists(file));

    auto updated = host.call("update_settings", {{"next", {{"theme", "light"}, {"bogus", 1}}}});
    EXPECT_EQ(updated["ok"]["theme"], "light");
    EXPECT_FALSE(updated["ok"].contains("bogus"));
    fs::create_directories(home / "proj");
    // The spaces around the path are trimmed before it is checked and stored, and the theme set
    // just before must survive this second save.
    auto rooted = host.call("set_workspace_root", {{"path", " " + (home / "proj").string() + " "}});
    EXPECT_EQ(rooted["ok"]["workspaceRoot"], (home / "proj").string());
    EXPECT_EQ(rooted["ok"]["theme"], "light");
    // Two spaces trim to nothing, which is refused as empty rather than taken as a request to
    // clear the root.
    EXPECT_EQ(host.call("set_workspace_root", {{"path", "  "}})["err"], "workspace root cannot be empty");
    // Argument names are case-sensitive, so "nExt" does not count as the required "next".
    EXPECT_EQ(host.call("update_settings", {{"nExt", meshlo::json::Value::object()}})["err"],
              "invalid args `next` for command `update_settings`: command update_settings missing required key next");
    // The first host has ended before the file is read, so the checks below see what it left on
    // disk, not what it held in memory.
    EXPECT_EQ(host.finish(), 0);

    auto saved = platform::read_file(file);
    ASSERT_TRUE(saved);
    auto record = config::read_settings_file(*saved);
    ASSERT_TRUE(record);
    EXPECT_EQ(meshlo::json::Value::parse(config::settings_to_json(*record)), rooted["ok"]);
    // Parsing would hide a change of layout, so the raw text is checked too: two-space
    // indentation, hotkey first and no newline at the end.
    EXPECT_TRUE(saved->starts_with("{\n  \"hotkey\": \"Super+H\",\n"));
    EXPECT_FALSE(saved->ends_with("\n"));

    // A second run reads what the first one saved.
    test::HostProcess again({}, env);
    EXPECT_EQ(again.call("get_settings")["ok"], rooted["ok"]);
    EXPECT_EQ(again.finish(), 0);
}

// The defaults the page holds are checked against ui/src/types/bridge.ts by the page's own
// tests; that file holds them as the build's API base left as a marker.
meshlo::json::Value defaults_the_page_holds() {
    // Returns null when the file cannot be read or the declaration is not found, which the
    // caller's is_object check turns into a clear failure.
    auto text = platform::read_file(fs::path(MESHLO_SOURCE_DIR) / "ui" / "src" / "types" / "bridge.ts");
    if (!text) return nullptr;
    constexpr std::string_view start = "export const nativeDefaultSettings: Settings = ";
    auto at = text->find(start);
    // This is the last semicolon of the whole file, so the defaults must stay its final statement;
    // anything declared after them would end up in the text given to the JSON parser.
    auto end = text->rfind(';');
    if (at == std::string::npos || end == std::string::npos || end < at) return nullptr;
    std::string record = text->substr(at + start.size(), end - at - start.size());
    // The marker is 9 characters long. The search restarts from the beginning after each
    // replacement, so the API base must not itself contain the marker or the loop would not end.
    for (auto marker = record.find("{apiBase}"); marker != std::string::npos; marker = record.find("{apiBase}"))
        record.replace(marker, 9, endpoints().api_base);
    return meshlo::json::Value::parse(record);
}

TEST_F(HostSettings, AFreshHostAnswersTheDefaultsThePageHolds) {
    auto page_defaults = defaults_the_page_holds();
    ASSERT_TRUE(page_defaults.is_object()) << "no nativeDefaultSettings in ui/src/types/bridge.ts";
    test::HostProcess host({}, env);
    EXPECT_EQ(host.call("get_settings")["ok"], page_defaults);
    EXPECT_EQ(host.finish(), 0);
}

TEST_F(HostSettings, UnreadableSettingsFolderIsFatal) {
    fs::create_directories(file);  // a folder where the file should be
    test::HostProcess host({}, env);
    // The store cannot be set up, so the host ends with its fatal exit code before it answers any
    // request.
    EXPECT_EQ(host.finish(), 101);
    EXPECT_NE(host.stderr_text().find("init settings store"), std::string::npos) << host.stderr_text();
}

TEST_F(HostSettings, LargestOpacityReadsBackAtTheNextStart) {
    test::HostProcess host({}, env);
    // FLT_MAX is about 3.4028e38, the edge of the float range. If saving rounded its decimal text
    // upwards, the next start could find a number too large for a float and fail to read the
    // record.
    auto saved = host.call("update_settings", {{"next", {{"opacity", double(FLT_MAX)}, {"theme", "light"}}}});
    ASSERT_TRUE(saved.contains("ok")) << saved.dump();
    EXPECT_EQ(host.finish(), 0);

    test::HostProcess again({}, env);
    auto read = again.call("get_settings")["ok"];
    EXPECT_EQ(read["opacity"], saved["ok"]["opacity"]);
    // The comparison above would also pass if both runs had lowered the value alike; this bound
    // shows that it stayed near the maximum.
    EXPECT_GT(read["opacity"].get<double>(), 3e38);
    EXPECT_EQ(read["theme"], "light");
    EXPECT_EQ(again.finish(), 0);
}

TEST_F(HostSettings, SettingsFileThatIsNoRegularFileOrTooLargeIsUnreadable) {
    struct Case {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); }},
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file); }},
        {"a file of 17 MiB",
         [&] {
             // The file begins as valid JSON and is then stretched with zero bytes to 17 *
             // 1,048,576 = 17,825,792 bytes, with no need to write them out.
             std::ofstream(file) << "{}";
             fs::resize_file(file, 17u << 20);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left behind. A symbolic link is removed itself, not the
        // device it points to.
        fs::remove_all(file.parent_path());
        fs::create_directories(file.parent_path());
        c.make();
        test::HostProcess host({}, env);
        // Opening a FIFO without a writer can block, and /dev/zero never ends, so the limit of ten
        // seconds makes a hanging host a failed test.
        EXPECT_EQ(host.finish(std::chrono::seconds(10)), 101);
        EXPECT_NE(host.stderr_text().find("read settings.json"), std::string::npos) << host.stderr_text();
    }
}

TEST_F(HostSettings, StaleTemporariesOfInterruptedSavesAreRemoved) {
    const fs::path dir = file.parent_path();
    fs::create_directories(dir);
    // The first two names differ only in their digits, so age alone must tell them apart. The
    // third has the same beginning but a different ending, so its name alone must save it.
    const fs::path stale = dir / ".settings.json.tmp1234567", fresh = dir / ".settings.json.tmp7654321",
                   unrelated = dir / ".settings.json.tmp-mine";
    for (const auto& p : {stale, fresh, unrelated}) std::ofstream(p) << "{\"hotkey\"";
    // Both the access and the modification time go back 3600 seconds. The fresh file keeps the
    // time of its creation a moment ago.
    const timeval hour_ago[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimes(stale.c_str(), hour_ago), 0);
    ASSERT_EQ(::utimes(unrelated.c_str(), hour_ago), 0);

    test::HostProcess host({}, env);
    EXPECT_TRUE(host.call("get_settings").contains("ok"));
    EXPECT_EQ(host.finish(), 0);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh)) << "a save of another running instance may still own it";
    EXPECT_TRUE(fs::exists(unrelated));
}

TEST_F(HostSettings, ReadOnlySettingsFileIsNotReplaced) {
    fs::create_directories(file.parent_path());
    const std::string before = "{\"theme\": \"light\"}";
    std::ofstream(file) << before;
    // Only the file loses its write permission, not its folder. Renaming a new file over it would
    // therefore still succeed, so the refusal has to come from looking at the file itself.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    test::HostProcess host({}, env);
    EXPECT_EQ(host.call("update_settings", {{"next", {{"theme", "dark"}}}})["err"], "write settings.json");
    // The failed save is reported, yet the new theme stays in force in the running host; only the
    // file keeps the old one.
    EXPECT_EQ(host.call("get_settings")["ok"]["theme"], "dark");
    EXPECT_EQ(host.finish(), 0);
    auto kept = platform::read_file(file);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, before);
}

}  // namespace
