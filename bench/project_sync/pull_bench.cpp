// Pull of source packages of 500, 5,000 and 50,000 files (about 10 kB of source-like text
// each, deflated) from a loopback server into an empty folder through build/meshlo-host,
// beside `unzip -q` and `bsdtar -xf` of the same archive, interleaved (pull, unzip, bsdtar,
// pull, ...), each a whole process with its peak memory; then the pull of a 1 GiB package
// of 63 stored files. A tool that is not installed is left out. Run by hand inside
// scripts/in-test-session (the host reads the session token from the Secret Service):
//   scripts/in-test-session build/bench/project_sync_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/fake_server.hpp"
#include "support/host_process.hpp"
#include "support/temp_home.hpp"
#include "support/zip_builder.hpp"

// Builds archives in memory, serves them from a fake loopback server and measures how long the
// host takes to pull them and how much memory it needs. For each file count, main writes the
// archive to disk for the command-line tools, offers the same bytes through the server, and then
// takes turns between contenders in one target folder that is emptied between them. Each
// measurement ends up as a Run, and print reduces the runs of one contender to a line of figures.
// Peaks come from /proc, so they must be read while the measured process is still alive.
extern char** environ;

namespace fs = std::filesystem;
using namespace meshlo;
using Clock = std::chrono::steady_clock;

namespace {

// Source-like text: lines of words from a small vocabulary, so that it deflates about as
// source code does.
std::string source_text(std::mt19937& random, std::size_t bytes) {
    static const char* const words[] = {"const",   "let",    "return", "function", "import", "export", "value",
                                        "item",    "props",  "state",  "await",    "if",     "else",   "for",
                                        "while",   "new",    "this",   "null",     "true",   "false",  "class",
                                        "extends", "render", "update", "id"};
    std::string out;
    while (out.size() < bytes) {
        out += words[random() % std::size(words)];
        out += random() % 8 == 0 ? ";\n" : " ";
        if (random() % 3 == 0) out += "v" + std::to_string(random() % 100000) + " ";
    }
    // The loop overshoots by up to a few words, so the cut gives exactly the requested size,
    // possibly ending in the middle of a word.
    out.resize(bytes);
    return out;
}

std::string source_package(int files) {
    // The fixed seed makes every start of the benchmark build the same names, sizes and text, so
    // figures from different runs stay comparable.
    std::mt19937 random(7);
    std::vector<test::ZipEntry> entries;
    // A hundred files share a folder: file 250 becomes src/module2/file250.ts. Sizes run from
    // 8,000 to 11,999 bytes.
    for (int i = 0; i < files; ++i)
        entries.emplace_back("src/module" + std::to_string(i / 100) + "/file" + std::to_string(i) + ".ts",
                             source_text(random, 8'000 + random() % 4'000));
    return test::build_zip(entries);
}

std::string stored_package(int files, std::size_t file_bytes) {
    std::vector<test::ZipEntry> entries;
    std::string block(file_bytes, '\0');
    // The cast keeps the low eight bits of the shifted product: i = 1 gives 158, and i = 2 gives
    // 316, which is stored as 60 (316 - 256).
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 2654435761u >> 24);
    for (int i = 0; i < files; ++i) {
        // Only the first byte differs between the parts, so one block serves for all of them
        // without being refilled.
        block[0] = static_cast<char>(i);
        entries.emplace_back("data/part" + std::to_string(i) + ".bin", block, test::ZipMethod::stored);
    }
    return test::build_zip(entries);
}

// VmHWM is the kernel's high-water mark of resident memory, so one late reading covers the whole
// life of the process so far. Gives -1 when the process is gone or its status has no such line, as
// with a zombie.
long peak_kib(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return -1;
}

// Between the spawn and the exec a child still carries this benchmark's name and memory. Comparing
// the name keeps those pages out of the tool's peak. The kernel cuts the name to 15 characters, so
// `program` must be a short bare name, not a path.
bool runs(int pid, const std::string& program) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    return std::getline(comm, name) && name == program;
}

bool installed(const char* tool) {
    std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

struct Run {
    double seconds = 0;
    long peak_kib = 0;
    long idle_kib = 0;  // the host's peak before the pull
    bool ok = false;
};

// A tool run to its end. Its peak is read from its own memory map while it runs: the
// rusage of a child of this large process would count this process's pages too.
Run run_tool(std::vector<std::string> args) {
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, which must stay unchanged until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Run run;
    auto start = Clock::now();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return run;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        // The maximum discards the -1 of a reading that comes just as the tool ends. Growth after
        // the last sample, about a millisecond at most in normal scheduling, goes unseen.
        if (runs(pid, args[0])) run.peak_kib = std::max(run.peak_kib, peak_kib(pid));
        ::usleep(1000);
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// Every pull gets a fresh host, because a high-water mark never falls by itself and would carry
// over from an earlier round.
Run run_pull(test::TempHome& home, const std::string& api_base, const fs::path& root, const std::string& into) {
    Run run;
    test::HostProcess host({"--api-base", api_base, "--allow-http"}, home.env());
    auto stored = host.call("set_secret", {{"name", "HARLIX_SESSION_TOKEN"}, {"value", "bench-token"}});
    auto approved = host.call("set_workspace_root", {{"path", root.string()}});
    if (!stored.contains("ok") || !approved.contains("ok")) {
        std::fprintf(stderr, "host set-up failed: %s %s\n", stored.dump().c_str(), approved.dump().c_str());
        return run;
    }
    run.idle_kib = peak_kib(host.pid());
    // The clock covers the pull call alone, with the host already started and set up, while
    // run_tool's time includes starting the process.
    auto start = Clock::now();
    auto pulled = host.call("pull_meshlo_project_source",
                            {{"appId", "bench"}, {"localRootPath", into}, {"overwriteConflicts", false}},
                            std::chrono::minutes(20));
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Must come before finish(), after which the host's /proc entry can no longer be read.
    run.peak_kib = peak_kib(host.pid());
    run.ok = pulled["ok"]["status"] == "ready";
    if (!run.ok) std::fprintf(stderr, "pull failed: %s\n", pulled.dump().c_str());
    host.call("delete_secret", {{"name", "HARLIX_SESSION_TOKEN"}});
    host.finish();
    return run;
}

// The first reply sends the host on to the second route, and its sizeBytes is taken from the very
// string served there, so the two agree.
void offer(test::FakeServer& api, const std::string& zip) {
    api.on(
        "POST", "/api/v1/meshlo/projects/bench/source-pull",
        test::FakeReply(200, R"({"status":"ready","source":{"status":"ready","label":"Ready","message":"ok",)"
                             R"("canPull":true},"sourcePackage":{"downloadUrl":")" +
                                 api.base_url() +
                                 R"(/package.zip","fileName":"package.zip","contentType":"application/zip",)"
                                 R"("sizeBytes":)" +
                                 std::to_string(zip.size()) + R"(,"buildId":"b","expiresAt":"e","tokenScope":"s"}})"));
    api.on("GET", "/package.zip", test::FakeReply(200, zip, "application/zip"));
}

void print(const char* what, const std::vector<Run>& runs, bool host) {
    // A tool that was left out has no runs, and the median and front() below need at least one.
    if (runs.empty()) return;
    std::vector<double> seconds;
    long peak = 0, idle = 0;
    bool ok = true;
    for (const auto& r : runs) {
        seconds.push_back(r.seconds);
        peak = std::max(peak, r.peak_kib);
        idle = std::max(idle, r.idle_kib);
        ok = ok && r.ok;
    }
    std::sort(seconds.begin(), seconds.end());
    // With an even number of runs this takes the upper of the two middle values: of four, the
    // third smallest.
    std::printf("  %-10s median %6.2f s (min %6.2f)  peak RSS %7.1f MB", what, seconds[seconds.size() / 2],
                seconds.front(), peak / 1024.0);
    if (host) std::printf(" (%.1f MB before the pull)", idle / 1024.0);
    std::printf("%s\n", ok ? "" : "  FAILED");
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    test::TempHome home;
    const fs::path& base = home.dir();
    fs::path root = base / "work";
    fs::create_directories(root);
    bool have_unzip = installed("unzip"), have_bsdtar = installed("bsdtar");
    if (!have_unzip) std::printf("unzip is not installed: left out\n");
    if (!have_bsdtar) std::printf("bsdtar is not installed: left out\n");

    test::FakeServer api;
    for (int files : {500, 5'000, 50'000}) {
        std::string zip = source_package(files);
        fs::path zip_file = base / "package.zip";
        // The temporary stream closes at the end of this statement, so the archive is complete on
        // disk before a tool opens it.
        std::ofstream(zip_file, std::ios::binary) << zip;
        std::printf("%d files, %.1f MB zip:\n", files, zip.size() / 1e6);
        offer(api, zip);
        zip.clear();
        zip.shrink_to_fit();

        std::vector<Run> pulls, unzips, bsdtars;
        for (int round = 0; round < rounds; ++round) {
            fs::path into = root / "pulled";
            pulls.push_back(run_pull(home, api.base_url(), root, "pulled"));
            fs::remove_all(into);
            if (have_unzip) unzips.push_back(run_tool({"unzip", "-q", zip_file.string(), "-d", into.string()}));
            fs::remove_all(into);
            if (have_bsdtar) {
                // bsdtar's -C needs an existing folder, whereas unzip creates the one given with
                // -d.
                fs::create_directories(into);
                bsdtars.push_back(run_tool({"bsdtar", "-xf", zip_file.string(), "-C", into.string()}));
                fs::remove_all(into);
            }
        }
        print("pull", pulls, true);
        print("unzip -q", unzips, false);
        print("bsdtar -xf", bsdtars, false);
        fs::remove(zip_file);
    }

    // 63 parts of 16 MiB are 1,008 MiB; a 64th would reach 1 GiB even before the zip headers.
    std::string big = stored_package(63, 16 << 20);  // just under the 1 GiB cap on a package
    std::printf("1 GiB package, 63 stored files, %.1f MB zip:\n", big.size() / 1e6);
    offer(api, big);
    big.clear();
    big.shrink_to_fit();
    print("pull", {run_pull(home, api.base_url(), root, "big")}, true);
    fs::remove_all(root / "big");
    return 0;
}
