// Super+H on Plasma: registered with KDE's own shortcut service, Debian's kglobalaccel, which
// runs here on the test's X display and bus; a press is invoked through its D-Bus interface, as
// KWin and the system settings do.
#include <gtest/gtest.h>

#include <unistd.h>

#include "shell/desktop_session.hpp"

namespace meshlo::test {
namespace {

constexpr const char* kglobalaccel = "/usr/bin/kglobalaccel5";

bool overlay_shown() { return visible_overlay().has_value(); }

std::string ask_kglobalaccel(const std::string& path, const std::string& method, const std::vector<std::string>& args) {
    std::vector<std::string> call = {"call",          "--session", "--dest",   "org.kde.kglobalaccel",
                                     "--object-path", path,        "--method", method};
    call.insert(call.end(), args.begin(), args.end());
    return run_tool("gdbus", call);
}

bool kglobalaccel_running() {
    return ask_kglobalaccel("/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", {"org.kde.kglobalaccel"})
               .find("true") != std::string::npos;
}

// The running kglobalaccel5 with a settings folder of its own.
class ShortcutService {
public:
    ShortcutService()
        : process_(kglobalaccel, {}, folder_.path() / "kglobalaccel.log",
                   {{"XDG_CONFIG_HOME", folder_.path().string()}, {"QT_QPA_PLATFORM", "xcb"}}) {}
    bool wait_until_up() { return eventually(kglobalaccel_running, 20s); }

private:
    TempDir folder_;
    Spawned process_;
};

TEST(KdeShortcut, SuperHIsRegisteredWithKglobalaccelAndItsPressTogglesTheOverlay) {
    if (::access(kglobalaccel, X_OK) != 0) GTEST_SKIP() << kglobalaccel << " is missing: scripts/setup installs it";
    ensure_private_session();
    WindowManager wm;
    ShortcutService service;
    ASSERT_TRUE(service.wait_until_up()) << "kglobalaccel did not take its name";
    DesktopProgram program(std::map<std::string, std::string>{{"XDG_CURRENT_DESKTOP", "KDE"}});
    ASSERT_TRUE(program.wait_for_log("global shortcut registered")) << program.log();
    ASSERT_TRUE(program.wait_for_log("page loaded")) << program.log();
    EXPECT_FALSE(overlay_shown());

    // The desktop's settings list the action under our component with Meta+H.
    std::string component =
        ask_kglobalaccel("/kglobalaccel", "org.kde.KGlobalAccel.getComponent", {"com.harlix.meshlo.v2"});
    auto start = component.find('\'');
    ASSERT_NE(start, std::string::npos) << component;
    std::string path = component.substr(start + 1, component.find('\'', start + 1) - start - 1);
    EXPECT_NE(ask_kglobalaccel(path, "org.kde.kglobalaccel.Component.shortcutNames", {}).find("toggle-overlay"),
              std::string::npos);
    // Meta (0x10000000) with H (0x48), in Qt's key codes.
    std::string keys = ask_kglobalaccel("/kglobalaccel", "org.kde.KGlobalAccel.shortcut",
                                        {"['com.harlix.meshlo.v2', 'toggle-overlay', '', '']"});
    EXPECT_NE(keys.find("268435528"), std::string::npos) << keys;
    for (bool shown : {true, false}) {
        ask_kglobalaccel(path, "org.kde.kglobalaccel.Component.invokeShortcut", {"toggle-overlay"});
        EXPECT_TRUE(eventually([&] { return overlay_shown() == shown; })) << program.log();
    }
}

}  // namespace
}  // namespace meshlo::test
