// `read_text_file` of an 8 MiB text file through the command table, beside a Python floor
// that reads the file, checks its UTF-8 and writes it as a JSON string. Prints the median
// time of each and the peak of what the command allocated beyond what the process held before.
// Usage: read_file_bench [ROUNDS]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "config/settings_store.hpp"
#include "config/workspace_root.hpp"
#include "pty/file_commands.hpp"
#include "support/null_app.hpp"
#include "support/sample_text.hpp"
#include "support/temp_dir.hpp"

using namespace meshlo;
using Clock = std::chrono::steady_clock;

namespace {

namespace fs = std::filesystem;

// Bytes the program holds through operator new now, and the most since the last reset.
std::atomic<std::size_t> live{0}, peak{0};

struct Measured {
    double ms;
    std::size_t peak_bytes;  // allocated beyond what was held before the call
    std::size_t reply_bytes;
};

Measured ours(App& app, const std::string& path) {
    std::mutex m;
    std::condition_variable cv;
    std::optional<commands::Answer> answer;
    std::size_t before = live.load();
    peak.store(before);
    auto started = Clock::now();
    commands::command_table().dispatch(app, "read_text_file", json::Value{{"path", path}}, nullptr,
                                       [&](commands::Answer a) {
                                           std::lock_guard lock(m);
                                           answer = std::move(a);
                                           cv.notify_all();
                                       });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return answer.has_value(); });
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    if (!answer->ok) {
        std::fprintf(stderr, "read_text_file failed: %s\n", answer->text.c_str());
        std::exit(1);
    }
    return {ms, peak.load() - before, answer->text.size()};
}

// Python's time for the same work in milliseconds: the median of `rounds` in one process,
// with the file in the page cache.
double python_floor(const fs::path& file, int rounds) {
    std::string command =
        "python3 -c '\n"
        "import json, statistics, sys, time\n"
        "times = []\n"
        "for _ in range(int(sys.argv[2])):\n"
        "    t = time.perf_counter()\n"
        "    with open(sys.argv[1], \"rb\") as f: data = f.read()\n"
        "    reply = json.dumps(data.decode(\"utf-8\"), ensure_ascii=False)\n"
        "    times.append((time.perf_counter() - t) * 1000)\n"
        "    del data, reply\n"
        "print(statistics.median(times))\n"
        "' '" +
        file.string() + "' " + std::to_string(rounds);
    FILE* p = ::popen(command.c_str(), "r");
    char buf[64] = {};
    if (!p || !std::fgets(buf, sizeof buf, p)) std::exit(1);
    ::pclose(p);
    return std::atof(buf);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

// Counting allocations: the command's memory is what it allocates, touched or not.
void* operator new(std::size_t size) {
    void* p = std::malloc(size);
    if (!p) throw std::bad_alloc();
    std::size_t now = live.fetch_add(::malloc_usable_size(p)) + ::malloc_usable_size(p);
    for (std::size_t seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
    }
    return p;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    live.fetch_sub(::malloc_usable_size(p));
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
    test::TempDir temp;
    const fs::path& folder = temp.path();
    fs::create_directories(folder / "workspace");
    const std::size_t size = pty::text_file_limit;
    std::ofstream(folder / "workspace" / "big.txt", std::ios::binary) << test::sample_text(size);

    auto store = config::load_settings_store_at(folder / "settings.json");
    if (!store || !config::set_workspace_root(**store, (folder / "workspace").string())) return 1;
    test::NullApp app;
    app.manage(*store);

    std::vector<double> our_ms, peaks;
    std::size_t reply = 0;
    for (int r = 0; r < rounds; ++r) {
        Measured m = ours(app, "big.txt");
        our_ms.push_back(m.ms);
        peaks.push_back(double(m.peak_bytes) / 1024);
        reply = m.reply_bytes;
    }
    double floor_ms = python_floor(folder / "workspace" / "big.txt", rounds);

    double mib = double(size) / (1 << 20);
    std::printf("file: %.1f MiB, reply %.1f MiB, %d rounds (medians)\n", mib, double(reply) / (1 << 20), rounds);
    std::printf("read_text_file : %7.1f ms, peak allocation beyond the start %.1f MiB = %.2fx the file (aim <= 2)\n",
                median(our_ms), median(peaks) / 1024, median(peaks) / 1024 / mib);
    std::printf("python floor   : %7.1f ms (read, UTF-8 check, JSON string)\n", floor_ms);
    std::printf("ratio          : %.2f (aim <= 1.2)\n", median(our_ms) / floor_ms);
    return 0;
}
