/*
 * Turns a resolved runtime status into a program and its arguments, either run directly or, for
 * WSL, as a login shell line inside the chosen distro.
 */
#include "base/text.hpp"
#include "runtime/runtime.hpp"
#include "runtime/wsl.hpp"

namespace meshlo::runtime {

Result<LaunchCommand> hermes_launch_command(const HermesRuntimeStatus& status, const std::vector<std::string>& args) {
    if (!status.resolvedPath) return fail("Hermes runtime has no resolved launch path");
    LaunchCommand command{*status.resolvedPath, args};
    if (status.pathSource != RuntimePathSource::wsl) return command;

    std::string distro = text::trimmed(status.wslDistro.value_or(""));
    if (distro.empty()) return fail("WSL Hermes runtime is missing a distro name");
    std::string line = "exec hermes ";
    auto quoted = quote_wsl_args(args);
    // sh splits this line again, so the arguments have to be quoted first. exec lets the runtime
    // replace the shell instead of running as its child.
    for (std::size_t i = 0; i < quoted.size(); ++i) line += (i ? " " : "") + quoted[i];
    command.args = {"-d", distro, "--exec", "sh", "-lc", line};
    return command;
}

}  // namespace meshlo::runtime
