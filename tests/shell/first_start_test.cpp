// Whether the overlay shows by itself at start: for a new user (the setup wizard), and for
// anyone whom neither a tray icon nor a working Super+H could bring it to.
#include <gtest/gtest.h>

#include <fstream>

#include "shell/desktop_session.hpp"
#include "shell/shortcut_holder.hpp"
#include "shell/status_notifier_host.hpp"

namespace meshlo::test {
namespace {

const std::string hint = "start Harlix Meshlo again to show the overlay";

TEST(FirstStart, ANewUserSeesTheSetupWizardAtOnce) {
    WindowManager wm;
    BusyWindow busy;
    StatusNotifierHost tray;
    DesktopProgram program({}, MESHLO_DESKTOP_BINARY, no_settings);
    ASSERT_TRUE(program.wait_for_log("page loaded")) << program.log();
    EXPECT_TRUE(eventually(overlay_shown)) << program.log();
    EXPECT_TRUE(screenshot_when_settled(build_dir() / "first-start.png"));
    EXPECT_TRUE(tray.wait_for_item(10s));
    EXPECT_EQ(program.log().find(hint), std::string::npos) << "tray and shortcut both work";
}

// GNOME keeps Super+H for itself (its default minimises the focused window) even when the X11
// grab succeeds, and while its Activities key is Super it takes every Super combination; other
// desktops do not read its settings, though the schemas may be installed.
TEST(FirstStart, WhereGnomeKeepsSuperHTheOverlayShowsAtStart) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::string gnome_keys;  // the user's own GNOME settings; empty: GNOME's defaults
        std::string reason;      // why the shortcut does not work; empty: it works
    };
    const std::string minimise_moved = "[org/gnome/desktop/wm/keybindings]\nminimize=['<Super>Down']\n";
    const std::vector<Case> cases = {
        {"GNOME's defaults",
         {{"XDG_CURRENT_DESKTOP", "GNOME"}, {"GSETTINGS_BACKEND", "memory"}},
         "",
         "GNOME binds <Super>h to its own shortcut `minimize`"},
        {"GNOME, minimise moved, Activities on Super",
         {{"XDG_CURRENT_DESKTOP", "GNOME"}, {"GSETTINGS_BACKEND", "keyfile"}},
         minimise_moved,
         "GNOME binds <Super>h to its Activities key (org.gnome.mutter overlay-key Super_L)"},
        {"GNOME, minimise moved, Activities off Super",
         {{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}, {"GSETTINGS_BACKEND", "keyfile"}},
         minimise_moved + "[org/gnome/mutter]\noverlay-key='F13'\n",
         ""},
        {"Xfce", {{"XDG_CURRENT_DESKTOP", "XFCE"}, {"GSETTINGS_BACKEND", "memory"}}, "", ""},
    };
    WindowManager wm;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir config;
        if (!c.gnome_keys.empty()) {
            std::filesystem::create_directories(config.path() / "glib-2.0" / "settings");
            std::ofstream(config.path() / "glib-2.0" / "settings" / "keyfile") << c.gnome_keys;
            std::filesystem::create_directories(config.path() / "Harlix Meshlo V2");
            std::ofstream(config.path() / "Harlix Meshlo V2" / "settings.json") << onboarded_settings;
        }
        auto env = c.env;
        if (!c.gnome_keys.empty()) env["XDG_CONFIG_HOME"] = config.path().string();
        DesktopProgram program(env);
        if (!c.reason.empty()) {
            ASSERT_TRUE(program.wait_for_log(hint)) << program.log();
            EXPECT_NE(program.log().find(c.reason), std::string::npos) << program.log();
            EXPECT_TRUE(eventually(overlay_shown)) << program.log();
        } else {
            ASSERT_TRUE(program.wait_for_log("global shortcut registered")) << program.log();
            EXPECT_FALSE(overlay_shown());
        }
    }
}

// Only errors pass the log's default filter: where the overlay is shown because nothing else
// could bring it up, the page tells the user how to get it back, and the terminal stays quiet.
TEST(FirstStart, TheHintStaysOutOfTheDefaultLogWhileTheOverlayIsShown) {
    WindowManager wm;
    ShortcutHolder holder;
    DesktopProgram program(std::map<std::string, std::string>{{"MESHLO_LOG", ""}});
    ASSERT_TRUE(eventually(overlay_shown, 45s)) << program.log();
    EXPECT_TRUE(program.process().running());
    EXPECT_EQ(program.log().find(hint), std::string::npos) << program.log();
    EXPECT_EQ(program.log().find("global hotkey unavailable"), std::string::npos) << "warnings stay filtered";
}

}  // namespace
}  // namespace meshlo::test
