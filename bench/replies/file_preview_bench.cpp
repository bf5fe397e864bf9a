// The file panel's preview in the real window, through the real bridge: the time from the
// click on a file's row in the shipped front end until its preview is painted, for an 8 MiB
// file against a 2 KiB one (aim: at most 2x), clicked in turn (small, large, small, large).
// Beside it, the same files' `read_text_preview` call alone from the page, so the drawing's share
// shows. Each figure is the median of the rounds' paired ratios with their range.
// The window lies over a window full of text. Run by hand on a desktop-sized screen:
// bench/on-screen build/bench/file_preview_bench [ROUNDS]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "framework/gtk/painting.hpp"
#include "shell/desktop_session.hpp"
#include "shell/page_harness.hpp"
#include "support/bench_figures.hpp"
#include "support/sample_text.hpp"

using namespace meshlo;
using namespace meshlo::test;

namespace {

constexpr std::size_t large_size = 8 * 1024 * 1024;
constexpr std::size_t small_size = 2 * 1024;

// Clicks the row of `name` and answers the milliseconds until the preview of it has been
// painted (the frame after the one that first shows it), or -1 when it did not come.
std::string click_to_painted(const std::string& name) {
    return "const name = " + json::Value(name).dump() + R"JS(;
        const row = [...document.querySelectorAll(".file-row")].find((r) => r.textContent.endsWith(name));
        if (!row) return -1;
        return await new Promise((resolve) => {
          const start = performance.now();
          const timeout = setTimeout(() => resolve(-1), 20000);
          const shown = () => document.querySelector(".file-preview-path")?.textContent.endsWith("/" + name) &&
                              document.querySelector(".file-preview") !== null;
          const painted = () => {
            if (!shown()) return requestAnimationFrame(painted);
            requestAnimationFrame(() => (clearTimeout(timeout), resolve(performance.now() - start)));
          };
          row.click();
          requestAnimationFrame(painted);
        });)JS";
}

std::string timed_read(const std::filesystem::path& path) {
    return "const t0 = performance.now(); await window.__MESHLO__.invoke('read_text_preview', { path: " +
           json::Value(path.string()).dump() + " }); return performance.now() - t0;";
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    framework::gtk::paint_pages_on_cpu();
    WindowManager window_manager;
    BusyWindow busy_window;
    TempDir workspace;
    std::ofstream(workspace.path() / "large.txt", std::ios::binary) << sample_text(large_size);
    std::ofstream(workspace.path() / "small.txt", std::ios::binary) << sample_text(small_size);

    PageHarness page = PageHarness::shipped_front_end();
    if (!page.wait_loaded()) return std::fprintf(stderr, "the page did not load\n"), 1;
    auto approved = page.run("return await window.__MESHLO__.invoke('set_workspace_root', { path: " +
                             json::Value(workspace.path().string()).dump() + " }) !== null;");
    if (approved != true || !page.finish_setup(R"({ panelsFiles: { visible: true, side: "right", width: 300 } })"))
        return std::fprintf(stderr, "the setup could not be stored\n"), 1;
    page.window().show();
    if (!spin_until([&] { return page.run("return document.querySelectorAll('.file-row.file').length;") == 2; }, 20s))
        return std::fprintf(stderr, "the file panel does not list the two files\n"), 1;

    std::printf("file preview of %zu MiB against %zu KiB through the real window and bridge, %d rounds\n",
                large_size >> 20, small_size >> 10, rounds);
    print_load("before");
    // A first round unrecorded: the first preview of a fresh page pays for its first layout.
    page.run(click_to_painted("small.txt"));
    page.run(click_to_painted("large.txt"));
    std::vector<double> preview_ratios, read_ratios;
    for (int i = 0; i < rounds; ++i) {
        double small = page.run(click_to_painted("small.txt")).get<double>();
        double large = page.run(click_to_painted("large.txt")).get<double>();
        double small_read = page.run(timed_read(workspace.path() / "small.txt")).get<double>();
        double large_read = page.run(timed_read(workspace.path() / "large.txt")).get<double>();
        if (small < 0 || large < 0) return std::fprintf(stderr, "a preview was not painted\n"), 1;
        preview_ratios.push_back(large / small);
        read_ratios.push_back(large_read / small_read);
        std::printf(
            "  round %d: click to painted 8 MiB %.1f ms, 2 KiB %.1f ms; read_text_preview alone %.1f ms, %.1f ms\n",
            i + 1, large, small, large_read, small_read);
    }
    print_ratios("click to preview painted, 8 MiB / 2 KiB (aim <= 2x):", preview_ratios);
    print_ratios("read_text_preview alone, 8 MiB / 2 KiB:", read_ratios);
    print_load("after");
    return 0;
}
