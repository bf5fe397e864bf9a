// How fast agent output becomes events: lines per second for short and for 64 KiB lines,
// and the time from a line written by the agent to its event.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "hermes/output_pump.hpp"
#include "support/null_app.hpp"

using namespace meshlo;

namespace {

std::int64_t now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Counts typed events, notes the latency of ping lines, and wakes the bench on "... done".
class CountingApp final : public test::NullApp {
public:
    void emit(const std::string& event, const std::string& payload) override {
        if (event != "hermes://response-partial") return;
        std::int64_t received = now_ns();
        auto sent_at = payload.find("\"sentNs\":");
        std::lock_guard lock(mutex_);
        ++typed_;
        if (sent_at != std::string::npos) latencies_.push_back(received - std::stoll(payload.substr(sent_at + 9)));
        if (payload.find(" done\"") != std::string::npos) {
            ++done_;
            wake_.notify_all();
        }
    }

    void reset() {
        std::lock_guard lock(mutex_);
        typed_ = 0;
        latencies_.clear();
    }
    void wait_done(int count) {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return done_ >= count; });
    }
    std::size_t typed() {
        std::lock_guard lock(mutex_);
        return typed_;
    }
    std::vector<std::int64_t> latencies() {
        std::lock_guard lock(mutex_);
        return latencies_;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::size_t typed_ = 0;
    int done_ = 0;
    std::vector<std::int64_t> latencies_;
};

void send(platform::ChildProcess& child, const std::string& content) {
    auto written = child.write(json::Value{{"content", content}, {"type", "user"}}.dump() + "\n");
    if (!written) std::fprintf(stderr, "write failed: %s\n", written.error().message().c_str());
}

}  // namespace

int main() {
    auto command = platform::program_command(HERMES_FIXTURE_AGENT);
    command.args = {"acp"};
    auto spawned = platform::spawn_process(command);
    if (!spawned) {
        std::fprintf(stderr, "cannot start the fixture agent: %s\n", spawned.error().message().c_str());
        return 1;
    }
    auto state = hermes::new_hermes_state();
    state->slot = hermes::AgentRun{1, spawned->child};
    CountingApp app;
    std::thread pump([&] { hermes::pump_agent_events(app, spawned->events, state, 1, {"sk-bench-secret-value"}); });

    int rounds = 0;
    struct Load {
        long lines;
        long bytes;
    };
    for (Load load : {Load{1000000, 100}, Load{4000, 64 * 1024}}) {
        app.reset();
        auto start = std::chrono::steady_clock::now();
        send(*spawned->child, "flood " + std::to_string(load.lines) + " " + std::to_string(load.bytes));
        app.wait_done(++rounds);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%7ld-byte lines: %ld lines in %.3f s = %.0f lines/s (%.1f MiB/s), %zu typed events\n", load.bytes,
                    load.lines, seconds, load.lines / seconds, load.lines * double(load.bytes) / seconds / (1 << 20),
                    app.typed());
    }

    app.reset();
    send(*spawned->child, "ping 2000");
    app.wait_done(++rounds);
    auto latencies = app.latencies();
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        auto at = [&](double q) { return latencies[static_cast<std::size_t>(q * (latencies.size() - 1))] / 1000.0; };
        std::printf("latency over %zu lines: median %.1f us, p90 %.1f us, p99 %.1f us, max %.1f us\n", latencies.size(),
                    at(0.5), at(0.9), at(0.99), at(1.0));
    }

    (void)spawned->child->kill();
    pump.join();
    return 0;
}
