// The task pool: its cap, its queue, and a worker for every job that waits.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/tasks.hpp"
#include "support/address_space.hpp"

using namespace meshlo;
using namespace std::chrono_literals;

namespace {

// Set once; waited for with a time limit.
class Latch {
public:
    void set() {
        std::lock_guard lock(mutex_);
        set_ = true;
        changed_.notify_all();
    }
    bool wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return set_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

TEST(TaskPool, KeepsToItsCapAndRunsEveryQueuedJob) {
    tasks::Pool pool(3, 10s);
    std::atomic<int> running{0}, most{0}, done{0};
    for (int i = 0; i < 24; ++i) {
        ASSERT_TRUE(pool.spawn([&] {
            int now = ++running;
            for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            std::this_thread::sleep_for(10ms);
            --running;
            ++done;
        }));
    }
    pool.wait_idle();
    EXPECT_EQ(done, 24);
    EXPECT_EQ(most, 3);
}

TEST(TaskPool, TwoJobsQueuedOnOneIdleWorkerBothRun) {
    // The first job waits for the second: unless the second gets a worker of its own, the
    // first times out.
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        tasks::Pool pool(8, 10s);
        ASSERT_TRUE(pool.spawn([] {}));
        pool.wait_idle();  // one worker, idle
        Latch second_ran;
        std::atomic<bool> first_saw_it{false};
        ASSERT_TRUE(pool.spawn([&] { first_saw_it = second_ran.wait(5s); }));
        ASSERT_TRUE(pool.spawn([&] { second_ran.set(); }));
        pool.wait_idle();
        ASSERT_TRUE(first_saw_it);
    }
}

TEST(TaskPool, ACapOfOneRunsJobsInTheOrderPosted) {
    tasks::Pool lane(1, std::nullopt);
    std::vector<int> order;
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(lane.spawn([&order, i] { order.push_back(i); }));
    lane.wait_idle();
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
}

TEST(TaskPoolDeathTest, AWorkerThatCannotStartIsReportedAndTheJobDropped) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            tasks::Pool pool(4, 10s);
            if (!test::forbid_new_thread_stacks()) ::_exit(2);
            bool ran = false;
            auto started = pool.spawn([&] { ran = true; });
            bool reported = !started && started.error().message().starts_with("cannot start a worker thread: ");
            pool.wait_idle();  // the dropped job counts as done
            ::_exit(reported && !ran ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
