#pragma once
// The runtime's validation answer, held per program file, so that mission control's poll does
// not run the program each time it asks. The program is run again when its file changes
// (another file, size or time of change), once forget_runtime_probes() is called (settings
// saved, the agent started or exited), and otherwise after a hold that starts at 30 s and
// doubles, up to 10 minutes, each time the answer came out the same.
#include <filesystem>
#include <string>

#include "base/error.hpp"

namespace meshlo::runtime {

// validate_hermes_binary_path(program), held as above. Any thread.
Result<std::string> remembered_validation(const std::filesystem::path& program);

void forget_runtime_probes();

}  // namespace meshlo::runtime
