#include "base/tasks.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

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

namespace {

// Never destroyed: their threads may still be inside jobs when the program ends.
Pool& program_pool() {
    static Pool* pool = new Pool(max_workers, std::chrono::seconds(10));
    return *pool;
}

// One worker that never ends: jobs run in order, and what a thread keeps of the secret
// store's connections is kept once.
Pool& ordered_lane() {
    static Pool* lane = new Pool(1, std::nullopt);
    return *lane;
}

}  // namespace

Result<> spawn(std::function<void()> job) { return program_pool().spawn(std::move(job)); }

void spawn_after(unsigned delay_ms, std::function<void()> job) {
    (void)program_pool().spawn([delay_ms, job = std::move(job)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        job();
    });
}

Result<> run_in_order(std::function<void()> job) { return ordered_lane().spawn(std::move(job)); }

void wait_idle() {
    ordered_lane().wait_idle();
    program_pool().wait_idle();
}

}  // namespace meshlo::tasks
