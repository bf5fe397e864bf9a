#pragma once
// What /proc says of processes, for tests that check what runs and nothing is left behind.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace meshlo::test {

// Alive and not a zombie (a zombie may wait for a parent that never reaps it).
inline bool process_alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

struct ProcessEntry {
    pid_t pid;
    char state;
    pid_t parent;
    std::string name;  // the kernel's command name, at most 15 characters
};

// Every process of the system, as /proc/<pid>/stat gives it.
inline std::vector<ProcessEntry> running_processes() {
    std::vector<ProcessEntry> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        if (!std::getline(stat, text)) continue;
        auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        ProcessEntry process{static_cast<pid_t>(std::stoi(pid)), 0, 0, text.substr(open + 1, close - open - 1)};
        std::istringstream(text.substr(close + 2)) >> process.state >> process.parent;
        out.push_back(std::move(process));
    }
    return out;
}

// The process's peak resident memory so far (VmHWM), in bytes; 0 when it is gone.
inline std::uint64_t peak_memory_bytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

}  // namespace meshlo::test
