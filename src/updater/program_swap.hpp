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
// program's id on the session bus) to the program that replaces it. The headless host, and a
// program that holds no id on a bus, have none.
enum class Holder { nobody, that_process, another_process };
struct SuccessorHandover {
    std::function<void()> release;          // before the new program starts
    std::function<Holder(int pid)> holder;  // who holds it now: the new program (its pid), or not
    std::function<bool()> reclaim;          // the new program did not come up
};
void set_successor_handover(SuccessorHandover handover);

// Writes `program` beside `target` (flushed, executable), renames it over `target` and starts
// it, detached, with `args`. Returns once the new program runs and, with a handover set, holds
// what it hands over (only the started process counts). When it does not come up the previous
// program is put back, the handover reclaimed and the failure returned. When it does, the
// previous program stays beside it until the new one confirms it has shown its page.
Result<> swap_and_start(const std::filesystem::path& target, std::string_view program,
                        const std::vector<std::string>& args);

// Whether this start is a newly installed program's first; clears the mark from the
// environment. Call once, before any thread starts.
bool take_update_trial_mark();
// The new program has shown its page: the previous one is no longer needed.
void confirm_update_shown();
// For a start that is not an update's first: when the last update's program never showed its
// page, puts the previous program back and runs it in this process (returns only on failure).
void restore_unproven_update();

}  // namespace meshlo::updater
