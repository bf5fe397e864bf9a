#pragma once
// Leaves this process almost no room for new mappings, so that starting a thread (whose
// stack is one) fails the way it does when memory runs out. For death-test children only.
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

namespace meshlo::test {

inline bool forbid_new_thread_stacks() {
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    if (pages == 0) return false;
    rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    rlimit limit{now + (1 << 20), now + (1 << 20)};  // a little heap still fits, a stack does not
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

}  // namespace meshlo::test
