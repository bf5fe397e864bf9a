#pragma once
// The headless host on a session bus of its own (which starts only the services the tests
// provide) with a freshly unlocked gnome-keyring that ends with it, so that no other test's
// credentials meet its own.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/host_process.hpp"
#include "support/test_desktop.hpp"

namespace meshlo::test {

// `env` holds the HOME of the test's own (a TempHome), where the keyring keeps its files.
inline std::unique_ptr<HostProcess> host_with_private_keyring(const std::vector<std::string>& flags,
                                                              std::map<std::string, std::string> env) {
    static const char* const script =
        "exec 3< <(exec \"$0\" \"$1\"); keyring=$!; "
        "trap 'kill \"$keyring\" 2>/dev/null' EXIT; "
        "read -r ready <&3 || { echo 'private keyring: gnome-keyring did not start' >&2; exit 1; }; "
        "exec 3<&-; shift; \"$@\"";
    std::vector<std::string> args = {"--config-file=" + test_bus_config,
                                     "--",
                                     "/bin/bash",
                                     "-c",
                                     script,
                                     test_keyring_script,
                                     env.at("HOME") + "/keyring",
                                     MESHLO_HOST_BINARY};
    args.insert(args.end(), flags.begin(), flags.end());
    return std::make_unique<HostProcess>(args, std::move(env), "/usr/bin/dbus-run-session");
}

}  // namespace meshlo::test
