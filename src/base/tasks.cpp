#include "base/tasks.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "base/log.hpp"

namespace meshlo::tasks {

namespace {

class Pool {
public:
    void spawn(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
        ++pending_;
        if (idle_ == 0) {
            std::thread([this] { worker(); }).detach();
        } else {
            wake_.notify_one();
        }
    }

    void wait_idle() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return pending_ == 0; });
    }

private:
    void worker() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (queue_.empty()) {
                ++idle_;
                bool woke = wake_.wait_for(lock, std::chrono::seconds(10), [this] { return !queue_.empty(); });
                --idle_;
                if (!woke) return;
            }
            auto job = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            run(job);
            lock.lock();
            if (--pending_ == 0) done_.notify_all();
        }
    }

    static void run(const std::function<void()>& job) {
        try {
            job();
        } catch (const std::exception& e) {
            log::app().error("task failed: {}", e.what());
        } catch (...) {
            log::app().error("task failed with an unknown exception");
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<std::function<void()>> queue_;
    std::size_t idle_ = 0;
    std::size_t pending_ = 0;
};

Pool& pool() {
    static Pool* p = new Pool();  // never destroyed: detached workers may outlive main
    return *p;
}

}  // namespace

void spawn(std::function<void()> job) { pool().spawn(std::move(job)); }

void spawn_after(unsigned delay_ms, std::function<void()> job) {
    pool().spawn([delay_ms, job = std::move(job)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        job();
    });
}

void wait_idle() { pool().wait_idle(); }

}  // namespace meshlo::tasks
