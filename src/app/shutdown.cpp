/*
 * Keeps shutdown steps in a mutex-guarded list and runs them in reverse, so a step can rely on
 * what was registered before it.
 */
#include "app/shutdown.hpp"

#include <mutex>
#include <vector>

namespace meshlo {

namespace {
std::mutex mutex;
std::vector<std::function<void()>> steps;
}  // namespace

void on_shutdown(std::function<void()> step) {
    std::lock_guard lock(mutex);
    steps.push_back(std::move(step));
}

void run_shutdown_steps() {
    std::vector<std::function<void()>> taken;
    {
        // The list is taken under the lock but run without it, so a step may call on_shutdown
        // without deadlock; a second run finds it empty.
        std::lock_guard lock(mutex);
        taken.swap(steps);
    }
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) (*it)();
}

}  // namespace meshlo
