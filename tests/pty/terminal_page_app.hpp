#pragma once
// An App for in-process terminal tests: it keeps the events a page would have received, and starts
// listening to them only when told to, as a page that subscribes late would.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "support/null_app.hpp"

namespace meshlo::test {

class TerminalPageApp final : public NullApp {
public:
    void emit(const std::string& event, const std::string& payload_json) override {
        std::lock_guard lock(mutex_);
        if (!listening_locked()) return;  // nobody subscribed yet: the event is gone
        events_.emplace_back(event, nlohmann::json::parse(payload_json));
        changed_.notify_all();
    }
    bool has_listener(const std::string&) const override {
        std::lock_guard lock(mutex_);
        return listening_locked();
    }

    // The page subscribes `delay` from now.
    void listen_after(std::chrono::milliseconds delay) {
        std::lock_guard lock(mutex_);
        listen_from_ = std::chrono::steady_clock::now() + delay;
    }

    // Every "terminal://out:<id>" payload so far, joined.
    std::string output(const std::string& id) const {
        std::lock_guard lock(mutex_);
        return output_locked(id);
    }
    std::optional<nlohmann::json> exit_payload(const std::string& id) const {
        std::lock_guard lock(mutex_);
        return exit_locked(id);
    }
    std::size_t event_count(const std::string& name) const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& [event, payload] : events_) n += event == name;
        return n;
    }

    // Waits until the output of `id` contains `needle`.
    bool wait_output(const std::string& id, const std::string& needle,
                     std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return output_locked(id).find(needle) != std::string::npos; });
    }
    std::optional<nlohmann::json> wait_exit(const std::string& id,
                                            std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return exit_locked(id).has_value(); });
        return exit_locked(id);
    }

private:
    bool listening_locked() const { return std::chrono::steady_clock::now() >= listen_from_; }
    std::string output_locked(const std::string& id) const {
        std::string text;
        for (const auto& [event, payload] : events_)
            if (event == "terminal://out:" + id) text += payload.get<std::string>();
        return text;
    }
    std::optional<nlohmann::json> exit_locked(const std::string& id) const {
        for (const auto& [event, payload] : events_)
            if (event == "terminal://exit:" + id) return payload;
        return std::nullopt;
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::chrono::steady_clock::time_point listen_from_{};
    std::vector<std::pair<std::string, nlohmann::json>> events_;
};

}  // namespace meshlo::test
