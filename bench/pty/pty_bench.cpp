// Throughput of terminal output: a shell's stream forwarded as "terminal://out:<id>"
// events, beside the same stream read straight from a pseudo terminal by a minimal reader.
// Usage: pty_bench [SCRIPT]   (default: head -c 200M /dev/zero | base64)
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "config/settings_store.hpp"
#include "config/workspace_root.hpp"
#include "pty/pty_state.hpp"
#include "pty/terminal.hpp"
#include "support/null_app.hpp"
#include "support/temp_dir.hpp"

using namespace meshlo;
using Clock = std::chrono::steady_clock;

namespace {

struct Measured {
    double seconds;
    std::uint64_t bytes;       // terminal bytes read, or JSON payload bytes emitted
    std::uint64_t pieces = 0;  // reads, or events
};

double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// The floor: forkpty, then read(2) in 4,096-byte pieces until the terminal is gone.
Measured minimal_reader(const std::string& script) {
    int master = -1;
    auto started = Clock::now();
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::uint64_t total = 0, reads = 0;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;
        total += static_cast<std::uint64_t>(n);
        ++reads;
    }
    ::close(master);
    ::waitpid(pid, nullptr, 0);
    return {std::chrono::duration<double>(Clock::now() - started).count(), total, reads};
}

// Counts what a page would receive and notes the exit event.
class CountingApp final : public test::NullApp {
public:
    void emit(const std::string& event, const std::string& payload_json) override {
        if (event.starts_with("terminal://out:")) {
            bytes.fetch_add(payload_json.size(), std::memory_order_relaxed);
            events.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        std::lock_guard lock(mutex_);
        exited_ = true;
        done_.notify_all();
    }

    void wait_exit() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return exited_; });
    }

    std::atomic<std::uint64_t> bytes{0};
    std::atomic<std::uint64_t> events{0};

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool exited_ = false;
};

// The program's own path: the login shell on a session, its output as events.
Measured session_events(const std::string& script, const std::filesystem::path& folder) {
    auto store = config::load_settings_store_at(folder / "settings.json");
    if (!store || !config::set_workspace_root(**store, folder.string())) {
        std::fprintf(stderr, "cannot prepare the settings store in %s\n", folder.c_str());
        std::exit(1);
    }
    CountingApp app;
    pty::PtyState state;
    auto id = pty::terminal_open(app, 80, 24, state, **store);
    if (!id) {
        std::fprintf(stderr, "terminal_open: %s\n", id.error().message().c_str());
        std::exit(1);
    }
    auto started = Clock::now();
    if (!pty::terminal_write(state, *id, script + "; exit\r")) std::exit(1);
    app.wait_exit();
    Measured m{std::chrono::duration<double>(Clock::now() - started).count(), app.bytes.load(), app.events.load()};
    pty::close_all_sessions(state);
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    std::string script = argc > 1 ? argv[1] : "head -c 200M /dev/zero | base64";
    ::setenv("SHELL", "/bin/sh", 1);

    test::TempDir folder;
    Measured floor = minimal_reader(script);
    Measured ours = session_events(script, folder.path());

    // Both read the same stream, so its size over each time is the throughput.
    double stream = mib(floor.bytes);
    std::printf("stream: %s (%.1f MiB on the terminal)\n", script.c_str(), stream);
    std::printf("minimal pty reader: %6.2f s  %8.1f MiB/s  %llu reads\n", floor.seconds, stream / floor.seconds,
                static_cast<unsigned long long>(floor.pieces));
    std::printf("session events    : %6.2f s  %8.1f MiB/s  %llu events, %.1f MiB of JSON payload\n", ours.seconds,
                stream / ours.seconds, static_cast<unsigned long long>(ours.pieces), mib(ours.bytes));
    std::printf("ratio (session time / minimal time): %.2f\n", ours.seconds / floor.seconds);
    return 0;
}
