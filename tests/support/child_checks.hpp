#pragma once
// What a test can see of the processes and descriptors a terminal left behind.
#include <cerrno>
#include <filesystem>
#include <sys/wait.h>

namespace meshlo::test {

inline std::size_t open_descriptor_count() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// True when this process has no child at all, ended or running.
inline bool has_no_children() { return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

}  // namespace meshlo::test
