// Benchmarks of the runtime manager (run by hand, not by the tests):
//  1. get_hermes_runtime_status with an agent runtime on PATH (three probe processes);
//  2. extracting zips (a 50 MB, 2,000-entry asset, 10,000 small files, 4 entries of 64 MiB)
//     side by side with `bsdtar -xf` and `unzip -q`, each a whole process timed from its
//     start to its exit, runs in turn: time, peak memory and the ratios.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/tasks.hpp"
#include "commands/command_table.hpp"
#include "config/settings_store.hpp"
#include "runtime/extract.hpp"
#include "support/bench_figures.hpp"
#include "support/null_app.hpp"
#include "support/temp_home.hpp"
#include "support/zip_builder.hpp"

using namespace meshlo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

class BenchApp : public test::NullApp {
public:
    // Both paths lie below `dir`, so the app's files stay inside the benchmark's temporary home.
    explicit BenchApp(const fs::path& dir) : NullApp(dir / "exe", dir / "resources") {}
};

// A steady clock does not jump when the system time is set, and the double keeps fractions of a
// millisecond.
double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sorts its own copy, so the caller's samples keep their order. It needs at least one value; with
// 7 samples it picks index 3, and with 30 index 15, the upper of the two middle ones.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A stream does not create folders, so the parents come first. The temporary stream closes at the
// end of its statement, so the bytes are written out before the caller goes on to use the file.
void write_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// The fake runtime answers its three probes like the real one does.
const char* runtime_script = R"(#!/bin/sh
case "$*" in
--version) echo "Hermes Agent v0.4.2";;
--help) printf 'Usage: hermes [OPTIONS] <COMMAND>\n  acp  Run as an ACP agent\n';;
"acp --help") echo "Usage: hermes acp";;
*) exit 1;;
esac
)";

void bench_status(const test::TempHome& home) {
    fs::path bin = home.bin();
    write_file(bin / "hermes", runtime_script);
    // Without the execute bit the script could not be started as a program.
    fs::permissions(bin / "hermes", fs::perms::owner_all);
    // The script's folder comes first in PATH, so its `hermes` wins over an installed one. The
    // guard is a local of this function and so covers all 30 runs.
    const test::ScopedEnv isolated(
        {{"PATH", bin.string() + ":/usr/bin:/bin"}, {"XDG_DATA_HOME", home.data().string()}});

    BenchApp app(home.dir());
    auto store = config::load_settings_store_at(home.dir() / "settings.json");
    if (!store) std::exit(1);
    app.manage(*store);
    const auto& table = commands::command_table();
    std::vector<double> times;
    for (int i = 0; i < 30; ++i) {
        auto start = Clock::now();
        std::string answer;
        // The callback writes to `answer`, a local of this iteration, so the wait for idle tasks
        // has to come before the iteration ends. It also lies inside the timed span, so work
        // handed to tasks counts.
        table.dispatch(app, "get_hermes_runtime_status", json::Value::object(), nullptr,
                       [&](commands::Answer a) { answer = a.text; });
        tasks::wait_idle();
        times.push_back(ms_since(start));
        // Checked after the time is taken, so the search costs nothing in the figure. An answer
        // that did not find the runtime on PATH would time other work, so it ends the benchmark.
        if (answer.find("\"pathSource\":\"path\"") == std::string::npos) {
            std::fprintf(stderr, "unexpected status: %s\n", answer.c_str());
            std::exit(1);
        }
    }
    std::printf("get_hermes_runtime_status, runtime on PATH (3 probes): median %.2f ms, min %.2f ms over %zu runs\n",
                median(times), *std::min_element(times.begin(), times.end()), times.size());
}

// The existing asset: 2,000 entries of 27 KB, mostly random bytes.
std::string asset_zip() {
    // The fixed seed gives the same archive contents on every run, so figures can be compared.
    std::mt19937 rng(42);
    std::vector<test::ZipEntry> entries;
    const std::string text = "The agent runtime writes its log lines here; nothing repeats exactly twice. ";
    for (int i = 0; i < 2000; ++i) {
        std::string content;
        content.reserve(27'000);
        // 6,200 draws of 4 bytes give 24,800 random bytes. The 76-byte sentence is then added 29
        // times, ending at 27,004 bytes, the first size not below 27,000.
        for (int k = 0; k < 24'800 / 4; ++k) {
            auto r = rng();
            content.append(reinterpret_cast<const char*>(&r), 4);
        }
        while (content.size() < 27'000) content += text;
        // The files spread over 40 folders, 50 in each; the running number keeps every name
        // unique.
        entries.emplace_back("pkg/lib" + std::to_string(i % 40) + "/file" + std::to_string(i) + ".bin",
                             std::move(content));
    }
    return test::build_zip(entries);
}

// Text that compresses about 4.5 to 1, as source and logs do.
std::string text_content(std::mt19937& rng, std::size_t size) {
    static const char* words[] = {"alpha ", "beta ", "gamma ", "delta ", "runtime ", "agent ", "line\n", "of ", "the "};
    std::string content;
    // The last pass may overshoot by up to 12 bytes: it starts at most at `size - 1` and adds at
    // most an 8-letter word and 5 digits. The spare 16 bytes avoid a reallocation, and the resize
    // below cuts the excess.
    content.reserve(size + 16);
    while (content.size() < size) {
        // The 9 must match the number of words in the array.
        content += words[rng() % 9];
        if (rng() % 7 == 0) content += std::to_string(rng() % 100'000);
    }
    content.resize(size);
    return content;
}

std::string small_files_zip() {
    std::mt19937 rng(7);
    std::vector<test::ZipEntry> entries;
    // 100 folders of 100 files, each file 100 to 3,999 bytes long. The generator is shared, so the
    // contents differ from file to file.
    for (int i = 0; i < 10'000; ++i)
        entries.emplace_back("src/dir" + std::to_string(i % 100) + "/file" + std::to_string(i) + ".txt",
                             text_content(rng, 100 + rng() % 3900));
    return test::build_zip(entries);
}

std::string large_entries_zip() {
    std::mt19937 rng(1);
    std::vector<test::ZipEntry> entries;
    // `64u << 20` is 67,108,864 bytes, so the four entries hold 256 MiB of text in memory before
    // the archive is built.
    for (int i = 0; i < 4; ++i) entries.emplace_back("big" + std::to_string(i) + ".bin", text_content(rng, 64u << 20));
    return test::build_zip(entries);
}

// The extraction as a process of its own, the way the tools run: it reads the archive into
// memory, as the program holds a download, and extracts it.
int extract_one(const char* zip_file, const char* folder) {
    std::ifstream in(zip_file, std::ios::binary);
    std::string bytes(fs::file_size(zip_file), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The exit code of 1 is what makes the parent's `run_tool` stop the benchmark on a failed
    // extraction.
    if (auto r = runtime::extract_release_zip(bytes, folder); !r) {
        std::fprintf(stderr, "extract failed: %s\n", r.error().message().c_str());
        return 1;
    }
    return 0;
}

// Another program's wall time, start-up included.
double run_tool(std::vector<std::string> args) {
    // The pointers refer to the strings in `args`, which is this function's own copy and must stay
    // unchanged until the spawn. The list ends with a null pointer, as exec requires.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto start = Clock::now();
    pid_t pid = 0;
    int status = 0;
    // The order matters: there is a process to wait for only after a successful spawn, and
    // `status` means something only after the wait. A signal or a non-zero exit ends the
    // benchmark, so a failed run never enters the figures.
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 ||
        ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        std::exit(1);
    }
    return ms_since(start);
}

// A program's peak resident memory in KiB, by time(1): a child of this large process would
// start its count at this process's size.
long tool_peak_kib(const std::vector<std::string>& args) {
    // The figure goes to standard output, which is the pipe read below, so the measured program
    // must print nothing there itself. The arguments are joined unquoted for a shell, so each must
    // be one plain word.
    std::string cmd = "/usr/bin/time -f %M -o /dev/stdout";
    for (const auto& a : args) cmd += " " + a;
    FILE* child = ::popen(cmd.c_str(), "r");
    long kib = 0;
    if (!child || std::fscanf(child, "%ld", &kib) != 1 || ::pclose(child) != 0) std::exit(1);
    return kib;
}

void fresh(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    ::sync();  // the last run's writes do not slow this one
}

void bench_extract(const fs::path& dir, const std::string& what, const std::string& bytes) {
    fs::path zip_file = dir / "asset.zip";
    write_file(zip_file, bytes);
    fs::path a = dir / "ours", b = dir / "bsdtar", c = dir / "unzip";
    // The link is resolved here because `/proc/self/exe` names whichever process opens it; started
    // through time(1), it would name time(1) itself. The `extract-one` argument leads `main` to
    // the extraction alone.
    const std::vector<std::string> ours_args{fs::read_symlink("/proc/self/exe").string(), "extract-one",
                                             zip_file.string(), a.string()};
    const std::vector<std::string> bsdtar_args{"bsdtar", "-xf", zip_file.string(), "-C", b.string()};
    // `-o` overwrites without a prompt that would stall the run.
    const std::vector<std::string> unzip_args{"unzip", "-q", "-o", zip_file.string(), "-d", c.string()};
    std::vector<double> ours, bsdtar, unzip;
    // Taking the three in turn spreads slow changes in machine load over all of them.
    for (int round = 0; round < 7; ++round) {
        fresh(a);
        ours.push_back(run_tool(ours_args));
        fresh(b);
        bsdtar.push_back(run_tool(bsdtar_args));
        fresh(c);
        unzip.push_back(run_tool(unzip_args));
    }
    // Peaks come from extra runs, so time(1) adds nothing to the timings above.
    fresh(a);
    long ours_peak = tool_peak_kib(ours_args);
    fresh(b);
    long bsdtar_peak = tool_peak_kib(bsdtar_args);
    fresh(c);
    long unzip_peak = tool_peak_kib(unzip_args);
    for (const auto& folder : {a, b, c}) fs::remove_all(folder);
    auto low = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    std::printf("%s (%.1f MB zip), whole processes, median (fastest) of %zu runs:\n", what.c_str(), bytes.size() / 1e6,
                ours.size());
    std::printf("  extract_release_zip  %7.1f ms (%7.1f)  peak %7.1f MiB, the archive in memory included\n",
                median(ours), low(ours), ours_peak / 1024.0);
    // Ratios are ours divided by the tool's, so below 1 means ours is faster or smaller: 300 ms
    // against 400 ms prints 0.75.
    std::printf("  bsdtar -xf           %7.1f ms (%7.1f)  peak %7.1f MiB   ratio %.2f (%.2f), peak %.2f\n",
                median(bsdtar), low(bsdtar), bsdtar_peak / 1024.0, median(ours) / median(bsdtar),
                low(ours) / low(bsdtar), double(ours_peak) / bsdtar_peak);
    std::printf("  unzip -q             %7.1f ms (%7.1f)  peak %7.1f MiB   ratio %.2f (%.2f), peak %.2f\n",
                median(unzip), low(unzip), unzip_peak / 1024.0, median(ours) / median(unzip), low(ours) / low(unzip),
                double(ours_peak) / unzip_peak);
}

}  // namespace

int main(int argc, char** argv) {
    // Handled before anything else, so the child process does no benchmark set-up that would count
    // in its time or peak.
    if (argc == 4 && std::string_view(argv[1]) == "extract-one") return extract_one(argv[2], argv[3]);
    test::TempHome home;
    const fs::path& dir = home.dir();
    test::print_load("at the start");
    bench_status(home);
    std::printf("process start-up, counted in every time below: bsdtar --version median %.1f ms\n",
                median({run_tool({"bsdtar", "--version"}), run_tool({"bsdtar", "--version"}),
                        run_tool({"bsdtar", "--version"})}));
    // Each archive is a temporary that is freed at the end of its statement, so the three are not
    // held in memory together.
    bench_extract(dir, "asset, 2,000 entries", asset_zip());
    bench_extract(dir, "10,000 small files", small_files_zip());
    bench_extract(dir, "4 entries of 64 MiB", large_entries_zip());
    test::print_load("at the end");
    return 0;
}
