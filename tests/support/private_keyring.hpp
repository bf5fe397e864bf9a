#pragma once
// The headless host on a session bus of its own with a freshly unlocked gnome-keyring that
// ends with it, so that no other test's credentials meet its own.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/host_process.hpp"

namespace meshlo::test {

inline std::unique_ptr<HostProcess> host_with_private_keyring(const std::vector<std::string>& flags,
                                                              std::map<std::string, std::string> env) {
    static const char* const script =
        "unset GNOME_KEYRING_CONTROL GNOME_KEYRING_PID; "
        "eval \"$(printf %s meshlo-test-keyring | gnome-keyring-daemon --unlock --components=secrets)\" >/dev/null; "
        "trap 'kill \"$GNOME_KEYRING_PID\" 2>/dev/null' EXIT; "
        "\"$@\"";
    std::vector<std::string> args = {"--", "/bin/sh", "-c", script, "private-keyring", MESHLO_HOST_BINARY};
    args.insert(args.end(), flags.begin(), flags.end());
    return std::make_unique<HostProcess>(args, std::move(env), "/usr/bin/dbus-run-session");
}

}  // namespace meshlo::test
