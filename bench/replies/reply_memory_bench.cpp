// Peak memory of one large reply: `read_text_file` of an 8 MiB text file, through
// build/meshlo-host (a child process) and through the desktop bridge (the real window, web
// view and bridge in this process, called by a page). Each figure is the whole process's
// peak resident size during the call (VmHWM, reset before it) beyond its resident size just
// before, against the file's size; the aim is at most 2x.
// Run by hand under a private session: scripts/in-test-session build/bench/reply_memory_bench [ROUNDS]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "shell/desktop_session.hpp"
#include "shell/page_harness.hpp"
#include "support/host_home.hpp"
#include "support/host_process.hpp"
#include "support/sample_text.hpp"

using namespace meshlo;
using namespace meshlo::test;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t file_size = 8 * 1024 * 1024;

// A field of /proc/<pid>/status in KiB.
long status_kib(const std::string& pid, const std::string& field) {
    std::ifstream status("/proc/" + pid + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field + ":")) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return -1;
}

// Starts a new peak: VmHWM falls back to the present resident size.
void reset_peak(const std::string& pid) { std::ofstream("/proc/" + pid + "/clear_refs") << "5"; }

// `idle_kib`: the process's resident size before its first large reply; freed memory the
// allocator keeps counts against the later calls.
struct Sample {
    long idle_kib, peak_kib;
    double ratio() const { return (peak_kib - idle_kib) * 1024.0 / file_size; }
};

template <class Call>
Sample measure(const std::string& pid, long idle_kib, Call call) {
    reset_peak(pid);
    call();
    return {idle_kib, status_kib(pid, "VmHWM")};
}

void report(const char* what, const std::vector<Sample>& samples) {
    std::vector<double> ratios;
    std::string each;
    for (const auto& s : samples) {
        ratios.push_back(s.ratio());
        each += " " + std::to_string(s.ratio()).substr(0, 4);
    }
    std::ranges::sort(ratios);
    const Sample& last = samples.back();
    std::printf("  %-28s peak beyond idle: median %.2fx the file, worst %.2fx (idle %ld KiB, last peak %ld KiB)\n",
                what, ratios[ratios.size() / 2], ratios.back(), last.idle_kib, last.peak_kib);
    std::printf("  %-28s each round:%s\n", "", each.c_str());
}

bool run_host(const fs::path& workspace, int rounds) {
    HostHome home;
    HostProcess host({}, home.env());
    std::string pid = std::to_string(host.pid());
    if (!host.call("set_workspace_root", {{"path", workspace.string()}}).contains("ok")) return false;
    host.call("read_text_file", {{"path", "small.txt"}});  // first use of the code path
    std::vector<Sample> samples;
    const long idle = status_kib(pid, "VmRSS");
    for (int i = 0; i < rounds; ++i) {
        bool ok = false;
        samples.push_back(measure(pid, idle, [&] {
            auto answer = host.call("read_text_file", {{"path", "large.txt"}}, std::chrono::seconds(60));
            ok = answer.contains("ok") && answer["ok"].get_ref<const std::string&>().size() == file_size;
        }));
        if (!ok) return false;
    }
    report("meshlo-host", samples);
    return host.finish() == 0;
}

// The web process this one started (the page's), if any.
std::string web_process_pid() {
    std::string self = std::to_string(::getpid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream comm(entry.path() / "comm");
        std::string command;
        std::getline(comm, command);
        if (command.starts_with("WebKitWebProces") && status_kib(name, "PPid") == std::stol(self)) return name;
    }
    return {};
}

// `page_length`: the large file's length as the page counts it, in UTF-16 code units.
bool run_desktop(const fs::path& workspace, std::size_t page_length, int rounds) {
    PageHarness page{{{"/index.html", {"text/html; charset=utf-8", "<!doctype html><p>replies</p>"}}}};
    if (!page.wait_loaded()) {
        std::fprintf(stderr, "the desktop page did not load\n");
        return false;
    }
    page.run("await window.__MESHLO__.invoke('set_workspace_root', { path: " + json::Value(workspace.string()).dump() +
             " }); await window.__MESHLO__.invoke('read_text_file', { path: 'small.txt' }); return null;");
    std::string self = std::to_string(::getpid());
    std::string web = web_process_pid();
    std::vector<Sample> ours, theirs;
    const long idle = status_kib(self, "VmRSS");
    const long web_idle = web.empty() ? 0 : status_kib(web, "VmRSS");
    for (int i = 0; i < rounds; ++i) {
        json::Value length;
        if (!web.empty()) reset_peak(web);
        ours.push_back(measure(self, idle, [&] {
            length = page.run(
                "const t = await window.__MESHLO__.invoke('read_text_file', { path: 'large.txt' }); return t.length;");
        }));
        if (!web.empty()) theirs.push_back({web_idle, status_kib(web, "VmHWM")});
        if (length != json::Value(page_length)) {
            std::fprintf(stderr, "read_text_file answered %s, not the file's %zu characters\n", length.dump().c_str(),
                         page_length);
            return false;
        }
    }
    report("desktop program (UI process)", ours);
    if (!theirs.empty()) report("its web process (the page)", theirs);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    TempDir workspace;
    const std::string large = test::sample_text(file_size);
    std::ofstream(workspace.path() / "large.txt", std::ios::binary) << large;
    std::ofstream(workspace.path() / "small.txt") << "small\n";
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("read_text_file of an %zu MiB text file, %d rounds (aim: at most 2x the file)\n", file_size >> 20,
                rounds);
    bool ok = run_host(workspace.path(), rounds) && run_desktop(workspace.path(), text::utf16_length(large), rounds);
    return ok ? 0 : 1;
}
