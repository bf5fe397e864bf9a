#pragma once
// The one way test support starts a process, and the one way it builds a child's
// environment: this process's own with some variables added or replaced.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace meshlo::test {

// This process's environment, with `extra` added to it or replacing what it holds.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& extra);

// What a standard descriptor of the child is: one of this process's descriptors, or these.
inline constexpr int null_device = -1;  // /dev/null
inline constexpr int inherited = -2;    // the same as this process's

struct SpawnOptions {
    std::map<std::string, std::string> env = {};  // added to this process's environment
    int in = null_device;
    int out = inherited;
    int err = inherited;
    std::optional<int> fd3 = std::nullopt;  // becomes the child's descriptor 3, where daemons announce themselves
    bool own_process_group = false;         // so that the whole group can be signalled
};

// Starts `program` (looked up in PATH unless it holds a '/') with `args`; throws when it
// cannot be started. The descriptors given stay open in this process.
pid_t spawn_child(const std::string& program, const std::vector<std::string>& args, const SpawnOptions& options = {});

// The first line a child writes on `fd` (trimmed), or empty when none comes within `timeout`.
std::string first_line(int fd, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A daemon that announces on descriptor 3 that it is ready (an address, a display number,
// "ready"); its other descriptors are /dev/null.
struct Announced {
    pid_t pid = -1;
    std::string line;
};
// Starts it and waits up to ten seconds for its line; throws, with the daemon ended, when none comes.
Announced start_announced(const std::string& name, const std::string& program, const std::vector<std::string>& args,
                          const SpawnOptions& options = {});

// SIGCONT and SIGTERM, then waits for it; sets `pid` to -1. Nothing when it is not positive.
void end_child(pid_t& pid);

}  // namespace meshlo::test
