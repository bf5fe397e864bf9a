#pragma once
// The desktop every test session sees, the same that scripts/in-test-session gives: the
// files under tests/support/test-desktop, so that no test reads the machine's desktop set-up.
#include <map>
#include <string>
#include <vector>

namespace meshlo::test {

inline const std::string test_desktop_dir = MESHLO_SOURCE_DIR "/tests/support/test-desktop";

// A session bus that starts on demand only the services the tests provide.
inline const std::string test_bus_config = test_desktop_dir + "/session-bus.conf";

// Runs a test's own unlocked keyring in a folder; see the script.
inline const char* const test_keyring_script = MESHLO_SOURCE_DIR "/scripts/test-keyring";

// The XDG system folders, the settings database and the input method a test's program
// uses in place of the machine's.
inline std::map<std::string, std::string> test_desktop_env() {
    return {{"XDG_DATA_DIRS", test_desktop_dir + "/data"},
            {"XDG_CONFIG_DIRS", test_desktop_dir + "/config"},
            {"DCONF_PROFILE", test_desktop_dir + "/dconf-profile"},
            {"GTK_IM_MODULE", "gtk-im-context-simple"}};
}

// What the desktop the tests run in tells a program about itself; a test session, which
// brings its own display and bus, unsets them.
inline const std::vector<std::string> desktop_session_variables = {
    "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP",   "XDG_SESSION_TYPE", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION",
    "SESSION_MANAGER", "GTK_MODULES",           "GTK_THEME",        "QT_IM_MODULE",        "XMODIFIERS",
    "SSH_AUTH_SOCK",   "GNOME_KEYRING_CONTROL", "KDE_FULL_SESSION", "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID"};

}  // namespace meshlo::test
