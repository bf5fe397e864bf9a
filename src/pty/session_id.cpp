/*
 * Makes session ids from the wall clock, with a mutex-guarded last number that keeps them rising
 * when the clock stands still or steps back.
 */
#include "pty/session_id.hpp"

#include <chrono>
#include <cstdint>
#include <mutex>

namespace meshlo::pty {

std::string new_session_id() {
    static std::mutex mutex;
    static bool issued = false;
    static std::uint64_t last = 0;

    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    std::uint64_t number = ns > 0 ? static_cast<std::uint64_t>(ns) : 0;

    std::lock_guard lock(mutex);
    // With `last` at 500, a reading of 500 or 480 gives 501.
    if (issued && number <= last) number = last + 1;
    issued = true;
    last = number;
    return "pty-" + std::to_string(number);
}

}  // namespace meshlo::pty
