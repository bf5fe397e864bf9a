// How fast agent output becomes events, beside two floors on the same agent output: `cat`
// of the agent's pipe, and a minimal reader that writes the same events (one thread, the
// same parser and escape as the pump, no masking, no hand-over between threads).
// Throughput and CPU time for short and for 64 KiB lines, and the time from a line
// written by the agent to its event. Usage: hermes_pump_bench [ROUNDS]
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/json_escape.hpp"
#include "base/json_fast_reader.hpp"
#include "hermes/agent_lines.hpp"
#include "hermes/output_pump.hpp"
#include "support/null_app.hpp"

extern char** environ;

using namespace meshlo;
using Clock = std::chrono::steady_clock;

namespace {

// Reads a clock that all processes on the machine share, so a stamp taken in another process can
// be subtracted from it, as emit does with the number after "sentNs". The difference only means
// something if the sender stamps with the same clock.
std::int64_t now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// User and system time of this process: the pump's threads or the minimal reader; the
// agent is a child and not counted.
double cpu_seconds() {
    // RUSAGE_SELF sums all threads of the process, so the pump's thread is counted although the
    // main thread asks. The total runs from process start; callers subtract two readings.
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(ru.ru_utime) + seconds(ru.ru_stime);
}

// Counts typed events, notes the latency of ping lines, and wakes the bench on "... done".
class CountingApp final : public test::NullApp {
public:
    // Runs on the pump's thread while main waits in wait_done, or on the main thread under
    // minimal_reader, so everything it counts is guarded by mutex_.
    void emit(const std::string& event, const std::string& payload) override {
        if (event != "hermes://response-partial") return;
        // Taken before the lock, so that waiting for the mutex does not count as latency.
        std::int64_t received = now_ns();
        auto sent_at = payload.find("\"sentNs\":");
        std::lock_guard lock(mutex_);
        ++typed_;
        // 9 is the length of "sentNs": with its quotes and colon; stoll reads the digits from
        // there and stops at the first other character.
        if (sent_at != std::string::npos) latencies_.push_back(received - std::stoll(payload.substr(sent_at + 9)));
        if (payload.find(" done\"") != std::string::npos) {
            ++done_;
            wake_.notify_all();
        }
    }

    // Leaves done_ alone: wait_done compares against a total over the whole life of the object,
    // which main counts along with in its own variable.
    void reset() {
        std::lock_guard lock(mutex_);
        typed_ = 0;
        latencies_.clear();
    }
    void wait_done(int count) {
        std::unique_lock lock(mutex_);
        // The predicate is checked before sleeping, so an answer that finished before the call is
        // not missed.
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

// One request's size: how many lines the agent is asked for, and the bytes of each.
struct Load {
    long lines;
    long bytes;
};

// cat_floor fills in only the seconds; its cpu stays 0, which makes the row printer leave out the
// CPU and event columns.
struct Measured {
    double seconds = 0;
    double cpu = 0;
    std::size_t typed = 0;
};

std::string user_line(const std::string& content) {
    return json::Value{{"content", content}, {"type", "user"}}.dump() + "\n";
}

// Load{4000, 65536} gives "flood 4000 65536".
std::string flood(const Load& load) { return "flood " + std::to_string(load.lines) + " " + std::to_string(load.bytes); }

// The agent answering `input` and ending, with its standard output on a pipe.
struct PipedAgent {
    // Whoever receives this must close `out` and wait for `pid`, as minimal_reader does.
    pid_t pid = -1;
    int out = -1;
};

PipedAgent start_piped_agent(const std::string& input) {
    int in[2], out[2];
    // Close-on-exec keeps the agent from inheriting the write end of its own input, with which it
    // would never see the end of that input. The copies made by dup2 onto 0 and 1 do not carry the
    // flag.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    char program[] = HERMES_FIXTURE_AGENT, mode[] = "acp";
    char* argv[] = {program, mode, nullptr};
    PipedAgent agent;
    if (::posix_spawn(&agent.pid, program, &actions, nullptr, argv, environ) != 0) std::exit(1);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (::write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) std::exit(1);
    ::close(in[1]);  // the agent ends after answering
    agent.out = out[0];
    return agent;
}

// The agent's output through `cat` into /dev/null.
Measured cat_floor(const Load& load) {
    std::string line = user_line(flood(load));
    // printf in the shell command adds the newline itself.
    line.pop_back();
    std::string command =
        "printf '%s\\n' '" + line + "' | '" + std::string(HERMES_FIXTURE_AGENT) + "' acp | cat > /dev/null";
    // The time covers starting the shell, the agent and cat as well as the transfer.
    auto started = Clock::now();
    if (std::system(command.c_str()) != 0) std::exit(1);
    return {std::chrono::duration<double>(Clock::now() - started).count()};
}

// One thread: read the pipe, cut lines, write each line's raw and typed event.
Measured minimal_reader(const Load& load) {
    static const std::string raw = "hermes://raw", typed = "hermes://response-partial";
    CountingApp app;
    json::FastReader reader(hermes::max_json_depth);
    // `pending` carries an unfinished line from one read to the next.
    std::string pending, payload;
    std::vector<char> buffer(64 * 1024);
    double cpu = cpu_seconds();
    auto started = Clock::now();
    PipedAgent agent = start_piped_agent(user_line(flood(load)));
    for (;;) {
        ssize_t n = ::read(agent.out, buffer.data(), buffer.size());
        if (n <= 0) break;
        pending.append(buffer.data(), static_cast<std::size_t>(n));
        std::size_t start = 0;
        // With `{"a":1}`, a newline and `{"b"` pending, the first line is 7 bytes, start becomes
        // 8, and the erase below leaves `{"b"` for the next read to complete. Erasing once per
        // read, not per line, avoids moving the rest of the buffer each time. The views into
        // `pending` must not be used after it.
        for (std::size_t lf; (lf = pending.find('\n', start)) != std::string::npos; start = lf + 1) {
            std::string_view line(pending.data() + start, lf - start);
            payload.clear();
            json::append_quoted(payload, line);
            app.emit(raw, payload);
            // Every line has given its raw event by now; only a line that parses and has the type
            // "response" gives a typed one too.
            if (!reader.read(line) || reader.root_string("type") != "response") continue;
            payload.clear();
            reader.write_sorted(payload);
            app.emit(typed, payload);
        }
        pending.erase(0, start);
    }
    ::close(agent.out);
    ::waitpid(agent.pid, nullptr, 0);
    return {std::chrono::duration<double>(Clock::now() - started).count(), cpu_seconds() - cpu, app.typed()};
}

void send(platform::ChildProcess& child, const std::string& content) {
    auto written = child.write(user_line(content));
    if (!written) std::fprintf(stderr, "write failed: %s\n", written.error().message().c_str());
}

// Takes a copy to sort and needs at least one value. An even count gives the upper of the middle
// two: 1, 2, 3, 4 gives 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int rounds_per_load = argc > 1 ? std::atoi(argv[1]) : 3;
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
    // The thread holds references to app and uses the state and events, so it must be joined
    // before main returns.
    std::thread pump([&] { hermes::pump_agent_events(app, spawned->events, state, 1, {"sk-bench-secret-value"}); });

    int done = 0;
    // Unlike the two floors, this uses the agent already running, so no process start is timed.
    // Resetting before the send keeps the new answer's events from being cleared.
    auto ours = [&](const Load& load) {
        app.reset();
        double cpu = cpu_seconds();
        auto started = Clock::now();
        send(*spawned->child, flood(load));
        app.wait_done(++done);
        return Measured{std::chrono::duration<double>(Clock::now() - started).count(), cpu_seconds() - cpu,
                        app.typed()};
    };

    std::printf("rounds per figure: %d (medians)\n", rounds_per_load);
    for (Load load : {Load{1000000, 100}, Load{4000, 64 * 1024}}) {
        std::vector<double> cat_s, floor_s, floor_cpu, our_s, our_cpu;
        std::size_t floor_typed = 0, our_typed = 0;
        // The three take turns within a round, so a change in the machine's load tends to touch
        // all of them.
        for (int r = 0; r < rounds_per_load; ++r) {
            cat_s.push_back(cat_floor(load).seconds);
            Measured f = minimal_reader(load);
            floor_s.push_back(f.seconds);
            floor_cpu.push_back(f.cpu);
            floor_typed = f.typed;
            Measured o = ours(load);
            our_s.push_back(o.seconds);
            our_cpu.push_back(o.cpu);
            our_typed = o.typed;
        }
        // 4,000 lines of 65,536 bytes are 250 MiB; 1,000,000 of 100 bytes are about 95.4.
        double mib = load.lines * double(load.bytes) / (1 << 20);
        auto row = [&](const char* name, double seconds, double cpu, std::size_t typed) {
            std::printf("  %-16s %7.3f s %10.0f lines/s %8.1f MiB/s", name, seconds, load.lines / seconds,
                        mib / seconds);
            if (cpu > 0) std::printf("   cpu %6.3f s, %zu typed events", cpu, typed);
            std::printf("\n");
        };
        std::printf("%ld lines of %ld bytes (%.1f MiB):\n", load.lines, load.bytes, mib);
        row("cat", median(cat_s), 0, 0);
        row("minimal reader", median(floor_s), median(floor_cpu), floor_typed);
        row("pump", median(our_s), median(our_cpu), our_typed);
        // Speeds are inverse to times, so the pump's time over cat's is cat's speed over the
        // pump's: 0.6 s against 0.2 s gives 3.
        std::printf(
            "  ratios: speed of cat / pump %.2f (aim <= 3 for 64 KiB lines), pump cpu / minimal cpu %.2f "
            "(aim <= 1.5 for 100-byte lines; pump at least 200000 lines/s)\n",
            median(cat_s) > 0 ? median(our_s) / median(cat_s) : 0.0, median(our_cpu) / median(floor_cpu));
    }

    app.reset();
    send(*spawned->child, "ping 2000");
    app.wait_done(++done);
    auto latencies = app.latencies();
    std::sort(latencies.begin(), latencies.end());
    // An empty list has no last index: size() - 1 would wrap around.
    if (!latencies.empty()) {
        // The index is cut down to a whole number: of 2,000 values, 0.5 picks index 999 and 0.99
        // index 1979. Dividing by 1000 turns nanoseconds into microseconds.
        auto at = [&](double q) { return latencies[static_cast<std::size_t>(q * (latencies.size() - 1))] / 1000.0; };
        std::printf("latency over %zu lines: median %.1f us (aim < 1000), p90 %.1f us, p99 %.1f us, max %.1f us\n",
                    latencies.size(), at(0.5), at(0.9), at(0.99), at(1.0));
    }

    (void)spawned->child->kill();
    pump.join();
    return 0;
}
