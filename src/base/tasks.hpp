#pragma once
// The task pool: an elastic set of worker threads. Bodies block on the network or on
// children, so a new thread starts whenever no idle one is free; idle ones linger briefly.
#include <functional>

namespace meshlo::tasks {

// Runs `job` on a worker thread. Exceptions escaping `job` are logged and swallowed.
void spawn(std::function<void()> job);

// Runs `job` on a worker after `delay_ms` milliseconds.
void spawn_after(unsigned delay_ms, std::function<void()> job);

// Blocks until no job is queued or running (used by tests and the headless host).
void wait_idle();

}  // namespace meshlo::tasks
