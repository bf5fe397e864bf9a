#pragma once
// Puts a new program in place of the running one and starts it.
#include <filesystem>
#include <functional>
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

// How the running program hands over what only one program may hold at a time (the desktop
// program's id on the session bus) to the program that replaces it. The headless host has none.
struct SuccessorHandover {
    std::function<void()> release;     // before the new program starts
    std::function<bool()> taken_over;  // whether the new program holds it now
    std::function<bool()> reclaim;     // the new program did not come up
};
void set_successor_handover(SuccessorHandover handover);

// Writes `program` beside `target` (flushed, executable), renames it over `target` and starts
// it, detached, with `args`. Returns once the new program runs and, with a handover set, holds
// what it hands over. When it does not come up the previous program is put back, the handover
// reclaimed and the failure returned.
Result<> swap_and_start(const std::filesystem::path& target, std::string_view program,
                        const std::vector<std::string>& args);

}  // namespace meshlo::updater
