#pragma once
// Puts a new program in place of the running one and starts it.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace meshlo::updater {

// The running program's file name and its own start arguments (without the program name).
struct RunningProgram {
    std::string file_name;
    std::vector<std::string> args;
};
Result<RunningProgram> running_program();

// Writes `program` beside `target` (flushed, executable), renames it over `target` and starts
// it, detached, with `args`. Returns once the new program runs. When it cannot be started the
// previous program is put back and the failure returned.
Result<> swap_and_start(const std::filesystem::path& target, std::string_view program,
                        const std::vector<std::string>& args);

}  // namespace meshlo::updater
