#pragma once
// Where work runs off the main loop. The task pool is a bounded set of worker threads for
// jobs that may run side by side; the resource lanes order the jobs that touch one resource
// and let every other job pass.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// Runs `job` on the program's pool after `delay`.
void spawn_after(std::chrono::milliseconds delay, std::function<void()> job);

// A job's use of one named resource. Readers of a resource run side by side; a writer runs
// alone on it: after every job posted before it that uses the resource, and before every
// job posted after it that does.
struct Claim {
    std::string resource;
    bool writes = false;
};

// One stage of a job: what it claims, and its work, which answers whether the job goes on
// to its next stage.
struct Stage {
    std::vector<Claim> claims;
    std::function<bool()> work;
};

// Orders jobs by the resources they claim, running each on `pool` as soon as nothing posted
// before it conflicts; jobs with no resource in common never wait for each other.
class ResourceLanes {
public:
    explicit ResourceLanes(Pool& pool);
    ~ResourceLanes();
    ResourceLanes(const ResourceLanes&) = delete;
    ResourceLanes& operator=(const ResourceLanes&) = delete;

    // Queues `job` behind the earlier jobs it conflicts with. Fails (and drops the job) only
    // when it could start at once and no worker can be started for it.
    Result<> post(std::vector<Claim> claims, std::function<void()> job);

    // A job in stages, run one after another, each as soon as nothing posted before the job
    // conflicts with that stage's own claims. The job keeps its place on every resource one
    // of its stages claims from the time it is posted, and gives it up after the last stage
    // that claims it, or when a stage ends the job: a claim lasts only as long as the work
    // that needs it. Fails as post does.
    Result<> post(std::vector<Stage> stages);

    // Blocks until no job posted here is waiting or running.
    void wait_idle();

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Runs `job` on the program's pool, ordered by `claims` against the other jobs posted
// through here (see ResourceLanes::post).
Result<> run_claiming(std::vector<Claim> claims, std::function<void()> job);
Result<> run_in_stages(std::vector<Stage> stages);

// Blocks until neither the resource lanes nor the pool have a job queued or running (used
// by tests, benchmarks and the headless host).
void wait_idle();

}  // namespace meshlo::tasks
