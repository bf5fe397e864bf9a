// On Plasma the desktop program registers Super+H with KDE's own shortcut service (the real
// kglobalaccel daemon, on the private bus), and each press the service reports toggles the
// overlay.
#include <gtest/gtest.h>

#include "shell/desktop_session.hpp"

namespace meshlo::test {
namespace {

std::string ask_kglobalaccel(const std::string& path, const std::string& method, const std::vector<std::string>& args) {
    std::vector<std::string> call = {"call",          "--session", "--dest",   "org.kde.kglobalaccel",
                                     "--object-path", path,        "--method", method};
    call.insert(call.end(), args.begin(), args.end());
    return run_tool("gdbus", call);
}

bool service_running() {
    return run_tool("gdbus",
                    {"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                     "--method", "org.freedesktop.DBus.NameHasOwner", "org.kde.kglobalaccel"}) == "(true,)";
}

TEST(KdeShortcut, OnPlasmaSuperHIsRegisteredWithKdesShortcutServiceAndEachPressToggles) {
    WindowManager wm;
    Spawned service("kglobalaccel5", {}, "/dev/null", {{"QT_QPA_PLATFORM", "xcb"}});
    ASSERT_TRUE(eventually(service_running, 20s)) << "kglobalaccel5 did not take its name on the bus";
    DesktopProgram program(std::map<std::string, std::string>{{"XDG_CURRENT_DESKTOP", "KDE"}});
    ASSERT_TRUE(program.wait_for_log("global shortcut registered")) << program.log();

    // The service holds the action with Meta+H (Qt's Meta modifier plus the letter's code).
    const std::string action = "['com.harlix.meshlo.v2', 'toggle-overlay', '', '']";
    EXPECT_EQ(ask_kglobalaccel("/kglobalaccel", "org.kde.KGlobalAccel.shortcut", {action}),
              "([" + std::to_string(0x10000000 + 'H') + "],)");
    const std::string component =
        ask_kglobalaccel("/kglobalaccel", "org.kde.KGlobalAccel.getComponent", {"com.harlix.meshlo.v2"});
    ASSERT_TRUE(component.starts_with("(objectpath '")) << component;
    const std::string path = component.substr(13, component.size() - 13 - 3);  // (objectpath '...',)

    ASSERT_TRUE(program.wait_for_log("page loaded")) << program.log();
    EXPECT_FALSE(overlay_shown()) << "a working shortcut starts the overlay hidden";
    for (bool shown : {true, false}) {
        ask_kglobalaccel(path, "org.kde.kglobalaccel.Component.invokeShortcut", {"toggle-overlay"});
        EXPECT_TRUE(eventually([&] { return overlay_shown() == shown; })) << program.log();
    }
    EXPECT_EQ(program.log().find("again to show the overlay"), std::string::npos) << program.log();
}

}  // namespace
}  // namespace meshlo::test
