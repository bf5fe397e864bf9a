#pragma once
// An App that records emitted events, for tests of the agent host in one process.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "support/null_app.hpp"

namespace meshlo::test {

struct Emitted {
    std::string event;
    std::string payload;
    bool operator==(const Emitted&) const = default;
};

class RecordingApp final : public NullApp {
public:
    RecordingApp() : NullApp("/nonexistent", "/nonexistent") {}
    void emit(const std::string& event, const std::string& payload_json) override {
        std::lock_guard lock(mutex_);
        events_.push_back({event, payload_json});
        changed_.notify_all();
    }

    std::vector<Emitted> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Waits until an event named `event` has been emitted `count` times in all.
    bool wait_for(const std::string& event, std::size_t count = 1,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            std::size_t n = 0;
            for (const auto& e : events_) n += e.event == event;
            return n >= count;
        });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Emitted> events_;
};

}  // namespace meshlo::test
