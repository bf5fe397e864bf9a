#pragma once
// Whether a process is alive, for tests that check nothing is left behind.
#include <fstream>
#include <string>
#include <sys/types.h>

namespace meshlo::test {

// Alive and not a zombie (a zombie may wait for a parent that never reaps it).
inline bool process_alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

}  // namespace meshlo::test
