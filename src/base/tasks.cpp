#include "base/tasks.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "base/log.hpp"
#include "base/os_error.hpp"

namespace meshlo::tasks {

struct Pool::State {
    State(std::size_t cap, std::optional<std::chrono::milliseconds> linger) : max_workers(cap), linger(linger) {}

    const std::size_t max_workers;
    const std::optional<std::chrono::milliseconds> linger;

    std::mutex mutex;
    std::condition_variable wake, done;
    std::deque<std::function<void()>> queue;
    std::size_t workers = 0;  // threads alive
    std::size_t idle = 0;     // of them, those waiting for a job (each takes one when woken)
    std::size_t pending = 0;  // jobs queued or running
    bool closing = false;
};

namespace {

void run(const std::function<void()>& job) {
    try {
        job();
    } catch (const std::exception& e) {
        log::app().error("task failed: {}", e.what());
    } catch (...) {
        log::app().error("task failed with an unknown exception");
    }
}

}  // namespace

void Pool::work(const std::shared_ptr<State>& state) {
    State& s = *state;
    std::unique_lock lock(s.mutex);
    for (;;) {
        if (s.queue.empty()) {
            if (s.closing) break;
            ++s.idle;
            auto ready = [&s] { return !s.queue.empty() || s.closing; };
            bool woke = true;
            if (s.linger)
                woke = s.wake.wait_for(lock, *s.linger, ready);
            else
                s.wake.wait(lock, ready);
            --s.idle;
            if (!woke) break;
            continue;
        }
        std::function<void()> job = std::move(s.queue.front());
        s.queue.pop_front();
        lock.unlock();
        run(job);
        job = nullptr;  // what it holds goes before the lock is taken again
        lock.lock();
        if (--s.pending == 0) s.done.notify_all();
    }
    --s.workers;
}

Pool::Pool(std::size_t max_workers, std::optional<std::chrono::milliseconds> linger)
    : state_(std::make_shared<State>(max_workers, linger)) {}

Pool::~Pool() {
    {
        std::lock_guard lock(state_->mutex);
        state_->closing = true;
    }
    state_->wake.notify_all();
}

Result<> Pool::spawn(std::function<void()> job) {
    State& s = *state_;
    std::lock_guard lock(s.mutex);
    s.queue.push_back(std::move(job));
    ++s.pending;
    // Idle workers each take one queued job; a job beyond them needs a worker of its own.
    if (s.queue.size() <= s.idle) {
        s.wake.notify_one();
        return {};
    }
    if (s.workers >= s.max_workers) return {};  // the next worker to finish takes it
    try {
        std::thread([state = state_] { work(state); }).detach();
        ++s.workers;
        return {};
    } catch (const std::system_error& e) {
        log::app().error("cannot start a worker thread: {}", os_error_text(e.code()));
        if (s.workers > 0) return {};  // a running worker will come for it
        s.queue.pop_back();
        if (--s.pending == 0) s.done.notify_all();
        return fail("cannot start a worker thread: " + os_error_text(e.code()));
    }
}

void Pool::wait_idle() {
    std::unique_lock lock(state_->mutex);
    state_->done.wait(lock, [this] { return state_->pending == 0; });
}

// ---- resource lanes -------------------------------------------------------------------

namespace {

// One claim per resource: a claim that reads and writes one resource writes it.
void merge_claims(std::vector<Claim>& claims) {
    std::ranges::sort(claims, [](const Claim& a, const Claim& b) { return a.resource < b.resource; });
    for (std::size_t i = 1; i < claims.size();) {
        if (claims[i].resource == claims[i - 1].resource) {
            claims[i - 1].writes = claims[i - 1].writes || claims[i].writes;
            claims.erase(claims.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

bool run_stage(const std::function<bool()>& work) {
    bool go_on = false;
    run([&] { go_on = work(); });
    return go_on;
}

}  // namespace

struct ResourceLanes::State {
    explicit State(Pool& pool) : pool(pool) {}

    struct Ticket {
        std::uint64_t job;
        bool writes;
    };
    struct Job {
        std::uint64_t id;
        std::vector<Stage> stages;
        std::size_t stage = 0;  // the one that runs next

        const std::vector<Claim>& claims() const { return stages[stage].claims; }
        // The resources the job still holds a place on while `from` and the stages after it
        // have not run.
        std::set<std::string> held_from(std::size_t from) const {
            std::set<std::string> held;
            for (std::size_t i = from; i < stages.size(); ++i)
                for (const Claim& claim : stages[i].claims) held.insert(claim.resource);
            return held;
        }
    };

    Pool& pool;
    std::mutex mutex;
    std::condition_variable done;
    // Per resource, the tickets of the jobs that claim it, running or waiting, in posting order.
    std::unordered_map<std::string, std::deque<Ticket>> queues;
    std::unordered_map<std::uint64_t, Job> waiting;  // posted, its next stage not started yet
    std::uint64_t next_id = 0;
    std::size_t pending = 0;  // jobs posted and not finished

    // Whether no job posted before `id` conflicts with it on any of `claims`.
    bool may_start(std::uint64_t id, const std::vector<Claim>& claims) const {
        for (const Claim& claim : claims) {
            for (const Ticket& t : queues.at(claim.resource)) {
                if (t.job == id) break;
                if (claim.writes || t.writes) return false;
            }
        }
        return true;
    }

    // Drops a job's tickets on `resources`; answers the waiting jobs that may go on now.
    std::vector<Job> release(std::uint64_t id, const std::set<std::string>& resources) {
        std::vector<Job> ready;
        for (const std::string& resource : resources) {
            auto queue = queues.find(resource);
            std::erase_if(queue->second, [id](const Ticket& t) { return t.job == id; });
            if (queue->second.empty()) {
                queues.erase(queue);
                continue;
            }
            // Only the readers at the front, or a writer there, can have been waiting on it.
            for (const Ticket& t : queue->second) {
                bool first = &t == &queue->second.front();
                if (t.writes && !first) break;
                auto candidate = waiting.find(t.job);
                if (candidate != waiting.end() && may_start(t.job, candidate->second.claims())) {
                    ready.push_back(std::move(candidate->second));
                    waiting.erase(candidate);
                }
                if (t.writes) break;
            }
        }
        return ready;
    }

    // Runs `first` on this thread, then whatever it frees: one job here, the others on
    // workers of their own (or here too, when no worker can be had).
    static void drive(const std::shared_ptr<State>& state, Job first) {
        State& s = *state;
        std::deque<Job> here;
        here.push_back(std::move(first));
        while (!here.empty()) {
            Job job = std::move(here.front());
            here.pop_front();
            bool go_on = run_stage(job.stages[job.stage].work) && job.stage + 1 < job.stages.size();
            job.stages[job.stage].work = nullptr;  // what it holds goes before the lock is taken
            std::vector<Job> freed;
            {
                std::lock_guard lock(s.mutex);
                std::set<std::string> given_up = job.held_from(job.stage);
                if (go_on)
                    std::erase_if(given_up, [later = job.held_from(job.stage + 1)](const std::string& r) {
                        return later.contains(r);
                    });
                freed = s.release(job.id, given_up);
                if (!go_on) {
                    if (--s.pending == 0) s.done.notify_all();
                } else {
                    ++job.stage;
                    std::uint64_t id = job.id;
                    if (s.may_start(id, job.claims()))
                        freed.insert(freed.begin(), std::move(job));  // goes on here, first
                    else
                        s.waiting.emplace(id, std::move(job));
                }
            }
            for (Job& next : freed) {
                if (here.empty()) {
                    here.push_back(std::move(next));
                    continue;
                }
                auto held = std::make_shared<Job>(std::move(next));
                if (!s.pool.spawn([state, held] { drive(state, std::move(*held)); })) here.push_back(std::move(*held));
            }
        }
    }
};

ResourceLanes::ResourceLanes(Pool& pool) : state_(std::make_shared<State>(pool)) {}

ResourceLanes::~ResourceLanes() = default;

Result<> ResourceLanes::post(std::vector<Claim> claims, std::function<void()> job) {
    std::vector<Stage> stages;
    stages.push_back({std::move(claims), [job = std::move(job)] {
                          job();
                          return false;
                      }});
    return post(std::move(stages));
}

Result<> ResourceLanes::post(std::vector<Stage> stages) {
    // One ticket per resource, for every stage that claims it: a writing one when any does.
    std::map<std::string, bool> tickets;
    for (Stage& stage : stages) {
        merge_claims(stage.claims);
        for (const Claim& claim : stage.claims) tickets[claim.resource] |= claim.writes;
    }
    State& s = *state_;
    std::lock_guard lock(s.mutex);
    std::uint64_t id = s.next_id++;
    for (const auto& [resource, writes] : tickets) s.queues[resource].push_back({id, writes});
    ++s.pending;
    State::Job job{id, std::move(stages)};
    if (!s.may_start(id, job.claims())) {
        s.waiting.emplace(id, std::move(job));
        return {};
    }
    std::set<std::string> held = job.held_from(0);
    auto started = s.pool.spawn([state = state_, first = std::make_shared<State::Job>(std::move(job))] {
        State::drive(state, std::move(*first));
    });
    if (!started) {
        // Posted last and never started: nothing waits on it.
        (void)s.release(id, held);
        if (--s.pending == 0) s.done.notify_all();
    }
    return started;
}

void ResourceLanes::wait_idle() {
    std::unique_lock lock(state_->mutex);
    state_->done.wait(lock, [this] { return state_->pending == 0; });
}

namespace {

// Never destroyed: their threads may still be inside jobs when the program ends.
Pool& program_pool() {
    static Pool* pool = new Pool(max_workers, std::chrono::seconds(10));
    return *pool;
}

// Their own workers: a pool full of long tasks never holds up a quick command.
ResourceLanes& program_lanes() {
    static Pool* workers = new Pool(max_workers, std::chrono::seconds(10));
    static ResourceLanes* lanes = new ResourceLanes(*workers);
    return *lanes;
}

}  // namespace

Result<> spawn(std::function<void()> job) { return program_pool().spawn(std::move(job)); }

void spawn_after(std::chrono::milliseconds delay, std::function<void()> job) {
    (void)program_pool().spawn([delay, job = std::move(job)] {
        std::this_thread::sleep_for(delay);
        job();
    });
}

Result<> run_claiming(std::vector<Claim> claims, std::function<void()> job) {
    return program_lanes().post(std::move(claims), std::move(job));
}

Result<> run_in_stages(std::vector<Stage> stages) { return program_lanes().post(std::move(stages)); }

void wait_idle() {
    program_lanes().wait_idle();
    program_pool().wait_idle();
}

}  // namespace meshlo::tasks
