// Time of a large body in the real window: a plain fetch of 8 MiB through our asset scheme
// against the same fetch through a bare WebKitGTK scheme handler (the floor, in a view and
// web context of its own), and the file preview's `read_text_file` of an 8 MiB file through
// the bridge against one of 2 KiB (aim: at most 2x). Runs interleave ours and the floor,
// round by round; each figure is the median of the paired ratios with their range, timed
// in the page. Memory: anonymous + shared next to PSS, for this process and each web process.
// Run by hand under a private session: scripts/in-test-session build/bench/reply_time_bench [ROUNDS]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "shell/bare_scheme_view.hpp"
#include "shell/page_harness.hpp"
#include "support/bench_figures.hpp"
#include "support/host_home.hpp"
#include "support/sample_text.hpp"

using namespace meshlo;
using namespace meshlo::test;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t large_size = 8 * 1024 * 1024;
constexpr std::size_t small_size = 2 * 1024;

std::string timed_read(const std::string& path) {
    return "const t0 = performance.now(); await window.__MESHLO__.invoke('read_text_file', { path: " +
           json::Value(path).dump() + " }); return performance.now() - t0;";
}

std::set<std::string> web_processes() {
    std::set<std::string> out;
    const long self = ::getpid();
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string pid, comm, state;
        long parent = 0;
        stat >> pid >> comm >> state >> parent;
        if (comm.starts_with("(WebKitWebProces") && parent == self) out.insert(name);
    }
    return out;
}

long field_kib(const std::string& file, const std::string& field) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field + ":")) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return 0;
}

void print_memory(const char* what, const std::string& pid) {
    const std::string proc = "/proc/" + pid;
    long anon_shared = field_kib(proc + "/status", "RssAnon") + field_kib(proc + "/status", "RssShmem");
    std::printf("  %-22s anon+shared %7.1f MiB, PSS %7.1f MiB\n", what, anon_shared / 1024.0,
                field_kib(proc + "/smaps_rollup", "Pss") / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string large = sample_text(large_size);
    TempDir workspace;
    std::ofstream(workspace.path() / "large.txt", std::ios::binary) << large;
    std::ofstream(workspace.path() / "small.txt", std::ios::binary) << sample_text(small_size);

    PageHarness page{{{"/index.html", {"text/html; charset=utf-8", "<!doctype html><p>replies</p>"}},
                      {"/big.bin", {"application/octet-stream", large}}}};
    if (!page.wait_loaded()) return std::fprintf(stderr, "our page did not load\n"), 1;
    const std::set<std::string> our_web = web_processes();
    BareSchemeView floor({{"/index.html", "<!doctype html><p>floor</p>"}, {"/big", large}});
    if (!floor.wait_loaded()) return std::fprintf(stderr, "the floor page did not load\n"), 1;
    page.run("await window.__MESHLO__.invoke('set_workspace_root', { path: " +
             json::Value(workspace.path().string()).dump() + " }); return null;");

    WebKitWebView* ours = page.window().web_view();
    std::printf("%zu MiB through the real window, %d rounds\n", large_size >> 20, rounds);
    print_load("before");
    std::vector<double> fetch_ratios, preview_ratios;
    for (int i = 0; i < rounds; ++i) {
        double a = run_script(ours, timed_fetch_script("/big.bin", large_size)).get<double>();
        double b = floor.run(timed_fetch_script("floor:///big", large_size)).get<double>();
        double large = run_script(ours, timed_read("large.txt")).get<double>();
        double small = run_script(ours, timed_read("small.txt")).get<double>();
        if (a < 0 || b < 0 || large < 0 || small < 0)
            return std::fprintf(stderr, "a fetch came back short or did not end\n"), 1;
        fetch_ratios.push_back(a / b);
        preview_ratios.push_back(large / small);
        std::printf("  round %d: fetch ours %.1f ms, floor %.1f ms; read_text_file 8 MiB %.1f ms, 2 KiB %.1f ms\n",
                    i + 1, a, b, large, small);
    }
    print_ratios("fetch of 8 MiB, ours / bare scheme handler:", fetch_ratios);
    print_ratios("read_text_file, 8 MiB / 2 KiB (aim <= 2x):", preview_ratios);
    print_load("after");
    std::printf("memory after the rounds:\n");
    print_memory("this process (UI)", std::to_string(::getpid()));
    for (const auto& pid : web_processes())
        print_memory(our_web.contains(pid) ? "our web process" : "the floor's web process", pid);
    return 0;
}
