// Pull of a 50 MB, 5,000-file source package from a loopback server into an empty folder
// through build/meshlo-host, against `unzip -q` of the same archive; one run each, with the
// peak memory of both. Run by hand inside scripts/in-test-session (the host reads the
// session token from the Secret Service):
//   scripts/in-test-session build/bench/project_sync_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "support/fake_server.hpp"
#include "support/host_process.hpp"
#include "support/temp_home.hpp"
#include "support/zip_builder.hpp"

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
    out.resize(bytes);
    return out;
}

bool runs(int pid, const std::string& program) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    return std::getline(comm, name) && name == program;
}

long peak_kib(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return -1;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main() {
    test::TempHome home;
    const fs::path& base = home.dir();
    fs::path root = base / "work";
    fs::create_directories(root);

    std::mt19937 random(7);
    std::vector<test::ZipEntry> entries;
    std::uint64_t content_bytes = 0;
    for (int i = 0; i < 5000; ++i) {
        std::string name = "src/module" + std::to_string(i / 100) + "/file" + std::to_string(i) + ".ts";
        entries.emplace_back(name, source_text(random, 26'600 + random() % 8'000));
        content_bytes += entries.back().content.size();
    }
    std::string zip = test::build_zip(entries);
    fs::path zip_file = base / "package.zip";
    std::ofstream(zip_file, std::ios::binary) << zip;
    std::printf("package: %zu files, %.1f MB zip, %.1f MB unpacked\n", entries.size(), zip.size() / 1e6,
                content_bytes / 1e6);

    test::FakeServer api;
    api.on(
        "POST", "/api/v1/meshlo/projects/bench/source-pull",
        test::FakeReply(200, R"({"status":"ready","source":{"status":"ready","label":"Ready","message":"ok",)"
                             R"("canPull":true},"sourcePackage":{"downloadUrl":")" +
                                 api.base_url() +
                                 R"(/package.zip","fileName":"package.zip","contentType":"application/zip",)"
                                 R"("sizeBytes":)" +
                                 std::to_string(zip.size()) + R"(,"buildId":"b","expiresAt":"e","tokenScope":"s"}})"));
    api.on("GET", "/package.zip", test::FakeReply(200, zip, "application/zip"));
    zip.clear();
    zip.shrink_to_fit();

    test::HostProcess host({"--api-base", api.base_url(), "--allow-http"}, home.env());
    auto stored = host.call("set_secret", {{"name", "HARLIX_SESSION_TOKEN"}, {"value", "bench-token"}});
    auto approved = host.call("set_workspace_root", {{"path", root.string()}});
    if (!stored.contains("ok") || !approved.contains("ok")) {
        std::fprintf(stderr, "host set-up failed: %s %s\n", stored.dump().c_str(), approved.dump().c_str());
        return 1;
    }
    long idle_kib = peak_kib(host.pid());
    auto start = Clock::now();
    auto pulled = host.call("pull_meshlo_project_source",
                            {{"appId", "bench"}, {"localRootPath", "pulled"}, {"overwriteConflicts", false}},
                            std::chrono::minutes(10));
    double pull_s = seconds_since(start);
    long pull_kib = peak_kib(host.pid());
    if (pulled["ok"]["status"] != "ready") {
        std::fprintf(stderr, "pull failed: %s\n", pulled.dump().c_str());
        return 1;
    }
    host.call("delete_secret", {{"name", "HARLIX_SESSION_TOKEN"}});
    host.finish();

    // The peak is read from unzip's own memory map while it runs: the rusage of a child
    // forked from this large process would count this process's pages too.
    start = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execlp("unzip", "unzip", "-q", zip_file.c_str(), "-d", (base / "unzipped").c_str(), nullptr);
        ::_exit(127);
    }
    int status = 0;
    long unzip_kib = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (runs(pid, "unzip")) unzip_kib = std::max(unzip_kib, peak_kib(pid));
        ::usleep(1000);
    }
    double unzip_s = seconds_since(start);

    std::printf("pull through meshlo-host: %.2f s (%lld files), peak RSS %.1f MB (%.1f MB before the pull)\n", pull_s,
                static_cast<long long>(pulled["ok"]["filesWritten"].get<std::int64_t>()), pull_kib / 1024.0,
                idle_kib / 1024.0);
    std::printf("unzip -q: %.2f s (exit %d), peak RSS %.1f MB\n", unzip_s, WEXITSTATUS(status), unzip_kib / 1024.0);
    std::printf("pull / unzip: %.2fx\n", pull_s / unzip_s);
    return 0;
}
