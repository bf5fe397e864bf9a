#pragma once
// Where work runs off the main loop. The task pool is a bounded set of worker threads for
// jobs that may run side by side; the ordered lane is one thread for jobs that must run
// one after another, in the order they were posted.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "base/error.hpp"

namespace meshlo::tasks {

// Jobs block on the network, on children or on the disk, so the program's pool keeps at
// most this many workers; jobs beyond them wait for the next free one.
inline constexpr std::size_t max_workers = 64;

// Worker threads started on demand, up to a cap. Every queued job has a worker on its way
// while the cap allows: a job is never left waiting while a worker is free.
class Pool {
public:
    // `linger`: how long an idle worker waits for a job before it ends; none: for ever.
    Pool(std::size_t max_workers, std::optional<std::chrono::milliseconds> linger);
    // The workers finish what is queued, then end; they keep the pool's state alive.
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Queues `job`. Fails (and drops the job) only when no worker runs and none can be
    // started. Exceptions escaping `job` are logged and swallowed.
    Result<> spawn(std::function<void()> job);

    // Blocks until no job is queued or running.
    void wait_idle();

private:
    struct State;
    static void work(const std::shared_ptr<State>& state);
    std::shared_ptr<State> state_;
};

// Runs `job` on the program's pool (see Pool::spawn).
Result<> spawn(std::function<void()> job);

// Runs `job` on the program's pool after `delay_ms` milliseconds.
void spawn_after(unsigned delay_ms, std::function<void()> job);

// Runs `job` on the ordered lane: after every job posted before it, and before any posted
// after it. Fails (and drops the job) only when the lane's thread cannot be started.
Result<> run_in_order(std::function<void()> job);

// Blocks until neither the ordered lane nor the pool has a job queued or running (used by
// tests, benchmarks and the headless host).
void wait_idle();

}  // namespace meshlo::tasks
