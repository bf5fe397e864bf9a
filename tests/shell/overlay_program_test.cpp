// The desktop program as the user meets it: a private X display with a window manager and
// compositor, the shortcut pressed through the X server, the tray through D-Bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "shell/desktop_session.hpp"
#include "shell/shortcut_holder.hpp"
#include "shell/status_notifier_host.hpp"

namespace meshlo::test {
namespace {

// Runs the desktop program as a separate process and judges it from outside: by its log text, its
// exit code, what the X tools print and what the tray item answers over D-Bus. Tests that need a
// window manager, a shortcut holder or a tray host construct it before DesktopProgram, so it is in
// place when the program starts and outlives it at scope end. The program acts in its own time, so
// window changes are polled with eventually and start-up steps are awaited through the log or the
// tray host.
const std::string shortcut_warning = "global hotkey unavailable; continuing without default shortcut: ";

// The tray icon comes up once the window exists, which can take long on a busy machine.
constexpr auto startup_time = 45s;

// Compared as a whole vector, so the order of the entries counts as well as their text.
const std::vector<std::string> tray_labels = {"Show / Hide", "Settings", "Check for updates", "Quit"};

std::vector<std::string> menu_labels(StatusNotifierHost& tray) {
    std::vector<std::string> labels;
    for (const auto& entry : tray.menu()) labels.push_back(entry.label);
    return labels;
}

// The window id as text, just as xdotool prints it; callers compare it with visible_overlay(), so
// both must keep the same notation.
std::string focused_window() { return run_tool("xdotool", {"getwindowfocus"}); }

void press_super_h() { run_tool("xdotool", {"key", "super+h"}); }

// A press can be lost while the window manager still settles its own grabs (after start-up,
// after a close); press again, at most twice more, until the hidden overlay shows.
bool super_h_shows_the_overlay() {
    // The shortcut is a toggle, so the next press goes out only after 4 s in which the overlay
    // stayed hidden. Three failed presses take about 12 s before the helper gives up.
    for (int attempt = 0; attempt < 3; ++attempt) {
        press_super_h();
        if (eventually(overlay_shown, 4s)) return true;
    }
    return false;
}

TEST(OverlayProgram, StartsHiddenAndSuperHShowsFocusesAndHidesIt) {
    WindowManager wm;
    DesktopProgram program;
    // Waiting for the page first makes the next check mean that the overlay stays hidden after
    // loading, not that its window does not exist yet.
    ASSERT_TRUE(program.wait_for_log("page loaded")) << program.log();
    EXPECT_FALSE(overlay_shown());

    ASSERT_TRUE(super_h_shows_the_overlay()) << program.log();
    std::string overlay = *visible_overlay();
    // The window manager hands over the focus some time after the window appears, so this is
    // polled too.
    EXPECT_TRUE(eventually([&] { return focused_window() == overlay; }));

    std::string state = run_tool("xprop", {"-id", overlay, "_NET_WM_STATE"});
    for (const char* atom : {"_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"})
        EXPECT_NE(state.find(atom), std::string::npos) << atom << " in " << state;
    // A 32-bit depth leaves room for alpha beside the 24 colour bits; without it the overlay could
    // not be translucent.
    EXPECT_NE(run_tool("xwininfo", {"-id", overlay}).find("Depth: 32"), std::string::npos) << "no alpha channel";
    std::string geometry = run_tool("xwininfo", {"-id", overlay});
    EXPECT_NE(geometry.find("Width: 1280"), std::string::npos) << geometry;
    screenshot_when_settled(build_dir() / "overlay-shown.png");

    // One plain press here: super_h_shows_the_overlay waits for a visible overlay, so it would
    // press again after this one had hidden it.
    press_super_h();
    EXPECT_TRUE(eventually([] { return !overlay_shown(); }));
    EXPECT_TRUE(program.process().running()) << program.log();
}

TEST(OverlayProgram, CloseRequestHidesTheOverlayAndTheProgramLivesOn) {
    WindowManager wm;
    DesktopProgram program;
    ASSERT_TRUE(program.wait_for_log("page loaded")) << program.log();
    ASSERT_TRUE(super_h_shows_the_overlay()) << program.log();
    std::string overlay = *visible_overlay();
    // Alt+F4 goes to the focused window, so the overlay must hold the focus before the key is
    // sent.
    ASSERT_TRUE(eventually([&] { return focused_window() == overlay; }));

    run_tool("xdotool", {"key", "alt+F4"});  // openbox turns it into a close request
    EXPECT_TRUE(eventually([] { return !overlay_shown(); }));
    EXPECT_TRUE(program.process().running());

    // Showing it again proves that the close request only hid the window and that the shortcut
    // still reaches it.
    EXPECT_TRUE(super_h_shows_the_overlay()) << "the window is gone";
}

TEST(OverlayProgram, ShortcutHeldElsewhereIsLoggedAndTheTrayStillToggles) {
    WindowManager wm;
    // Must come before the program: the shortcut has to be taken already when the program tries to
    // register it.
    ShortcutHolder holder;
    StatusNotifierHost tray;
    DesktopProgram program;
    ASSERT_TRUE(program.wait_for_log(shortcut_warning)) << program.log();
    ASSERT_TRUE(program.wait_for_log("page loaded")) << program.log();
    EXPECT_TRUE(program.process().running());
    EXPECT_FALSE(overlay_shown());

    // Shorter than startup_time, because the page has loaded by now and so the window exists.
    ASSERT_TRUE(tray.wait_for_item(10s));
    ASSERT_TRUE(tray.click("Show / Hide"));
    EXPECT_TRUE(eventually(overlay_shown));
}

TEST(OverlayProgram, FatalStartFailuresExitWith101AndTheirText) {
    struct Case {
        std::map<std::string, std::string> env;
        bool unreadable_settings;
        std::string text;
    };
    // Each text is matched as a part of the log, so the first case can stop before the detail that
    // follows the colon.
    const std::vector<Case> cases = {
        {{}, true, "init settings store: "},
        {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", "no-such-display"}},
         false,
         "failed to run the application: cannot open a display (neither X11 nor Wayland)"},
    };
    for (const auto& c : cases) {
        // A new configuration directory per case keeps the broken settings of one from reaching
        // the next. The unreadable case puts a directory where settings.json belongs; it cannot be
        // read as a file even by root, whom missing permissions would not stop.
        TempDir config;
        if (c.unreadable_settings)
            std::filesystem::create_directories(config.path() / "Harlix Meshlo V2" / "settings.json");
        auto env = c.env;
        env["XDG_CONFIG_HOME"] = config.path().string();
        DesktopProgram program(env);
        EXPECT_EQ(program.process().wait_exit(20s), 101) << c.text;
        EXPECT_NE(program.log().find(c.text), std::string::npos) << program.log();
    }
}

TEST(TrayMenu, ReadAndClickedOverDbus) {
    WindowManager wm;
    StatusNotifierHost tray;
    DesktopProgram program;
    ASSERT_TRUE(tray.wait_for_item(startup_time)) << program.log();
    EXPECT_EQ(tray.item_property("Id"), "meshlo-v2-tray");
    EXPECT_EQ(tray.item_property("Title"), "Harlix Meshlo");

    EXPECT_EQ(menu_labels(tray), tray_labels);

    ASSERT_TRUE(program.wait_for_log("page loaded")) << program.log();
    ASSERT_TRUE(tray.click("Show / Hide"));
    EXPECT_TRUE(eventually(overlay_shown));
    ASSERT_TRUE(tray.click("Show / Hide"));
    EXPECT_TRUE(eventually([] { return !overlay_shown(); }));

    // Quit is chosen while the overlay is hidden, and unlike a close request it must end the
    // process, with status 0.
    ASSERT_TRUE(tray.click("Quit"));
    EXPECT_EQ(program.process().wait_exit(5s), 0);
}

TEST(TrayIcon, ShowsItsNameAndIconAndActivateTogglesTheOverlay) {
    WindowManager wm;
    StatusNotifierHost tray;
    DesktopProgram program;
    ASSERT_TRUE(tray.wait_for_item(startup_time)) << program.log();
    const std::vector<std::pair<std::string, std::string>> properties = {
        {"Id", "meshlo-v2-tray"},   {"Category", "ApplicationStatus"}, {"Status", "Active"},
        {"Title", "Harlix Meshlo"}, {"ItemIsMenu", "false"},
    };
    for (const auto& [name, value] : properties) EXPECT_EQ(tray.item_property(name), value) << name;
    EXPECT_EQ(tray.tool_tip_title(), "Harlix Meshlo");
    auto pixmaps = tray.icon_pixmaps();
    ASSERT_EQ(pixmaps.size(), 1u);
    EXPECT_GT(pixmaps[0].width, 0);
    // Four bytes per pixel: an icon of 22 by 22 must bring 1936 bytes. The cast makes the product
    // a size_t from the first factor on.
    EXPECT_EQ(pixmaps[0].argb.size(), std::size_t(pixmaps[0].width) * pixmaps[0].height * 4);
    EXPECT_TRUE(std::any_of(pixmaps[0].argb.begin(), pixmaps[0].argb.end(), [](unsigned char b) { return b != 0; }))
        << "the icon is blank";

    ASSERT_TRUE(program.wait_for_log("page loaded")) << program.log();
    EXPECT_EQ(program.log().find("again to show the overlay"), std::string::npos) << "tray and shortcut both work";
    // The secondary click and the wheel leave the overlay alone; only Activate toggles it.
    ASSERT_TRUE(tray.call_item("SecondaryActivate"));
    ASSERT_TRUE(tray.call_item("Scroll"));
    // The overlay is still hidden at this point, so the first Activate must show it and the second
    // hide it.
    ASSERT_TRUE(tray.call_item("Activate"));
    EXPECT_TRUE(eventually(overlay_shown));
    // The overlay may be gone at the moment of a poll; value_or keeps the empty optional from
    // being dereferenced.
    EXPECT_TRUE(eventually([&] { return focused_window() == visible_overlay().value_or(""); }));
    ASSERT_TRUE(tray.call_item("Activate"));
    EXPECT_TRUE(eventually([] { return !overlay_shown(); }));
    EXPECT_TRUE(program.process().running());
}

TEST(TrayIcon, RegistersAgainWhenTheWatcherRestarts) {
    // Held by pointer so that the host can go away and come back while the program keeps running.
    auto tray = std::make_unique<StatusNotifierHost>();
    DesktopProgram program;
    ASSERT_TRUE(tray->wait_for_item(startup_time)) << program.log();
    // Reset explicitly, because assigning the new host directly would construct it before the old
    // one is destroyed and leave no gap between them.
    tray.reset();
    // Nobody owns the watcher name for a moment, as when a panel restarts.
    spin_until([] { return false; }, 300ms);
    tray = std::make_unique<StatusNotifierHost>();
    ASSERT_TRUE(tray->wait_for_item(10s)) << program.log();
    // The item must come back complete, with its tooltip and its menu, not just as a registered
    // name.
    EXPECT_EQ(tray->tool_tip_title(), "Harlix Meshlo");
    EXPECT_EQ(menu_labels(*tray), tray_labels);
}

}  // namespace
}  // namespace meshlo::test
