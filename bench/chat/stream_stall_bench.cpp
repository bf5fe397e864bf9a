// An answer streamed into the chat of the shipped front end in the real window, through the
// real bridge: 1 MB of text as 20,000 events against the same text as 100, in turn. For each,
// the whole time from the first piece sent to the last one reaching the page (events reach the
// page in batches, so 100 pieces can come in one call), and the longest gap between the page's
// frames from the first piece on (the longest its main thread was kept from drawing and input).
// Aim: the longest gap of 20,000 pieces at most 100 ms, and their whole time at most 2x that
// of 100 pieces. Each figure is the median of the rounds' paired ratios with their range.
// The window lies over a window full of text. Run by hand on a desktop-sized screen:
// bench/on-screen build/bench/stream_stall_bench [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "framework/gtk/painting.hpp"
#include "shell/desktop_session.hpp"
#include "shell/page_harness.hpp"
#include "support/bench_figures.hpp"

using namespace meshlo;
using namespace meshlo::test;

namespace {

constexpr std::size_t answer_bytes = 1'000'000;
const char* event = "hermes://response-partial";

struct Stream {
    double ms;
    double longest_gap_ms;
};

// Milliseconds since the epoch, the clock the page reads as performance.timeOrigin + now().
double epoch_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Beside the chat's own listener: when the last piece came, and the longest gap between
// frames from the first on.
const char* watch = R"JS(await window.__MESHLO__.listen("hermes://response-partial", () => {
          const s = window.__stream;
          if (s.seen++ === 0) {
            s.first = s.last = performance.now();
            s.gap = 0;
            const frame = (t) => {
              s.gap = Math.max(s.gap, t - s.last);
              s.last = t;
              if (!s.end) requestAnimationFrame(frame);
            };
            requestAnimationFrame(frame);
          }
          if (s.seen === s.pieces) s.end = performance.timeOrigin + performance.now();
        });
        return null;)JS";

// Streams the answer in `pieces` events and waits until the page has all of them.
Stream stream(PageHarness& page, int pieces) {
    page.run("window.__stream = { pieces: " + std::to_string(pieces) + ", seen: 0 }; return null;");
    std::string piece(answer_bytes / static_cast<std::size_t>(pieces), 'x');
    for (std::size_t i = 0; i < piece.size(); i += 61) piece[i] = ' ';
    std::string payload = json::Value({{"content", piece}}).dump();
    double sent = 0;
    std::thread writer([&] {
        sent = epoch_ms();
        for (int i = 0; i < pieces; ++i) page.app().emit(event, payload);
    });
    auto got = page.run(R"JS(const s = window.__stream;
        while (!s.end) await new Promise((r) => setTimeout(r, 20));
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        return [s.end, s.gap];)JS");
    writer.join();
    return {got[0].get<double>() - sent, got[1].get<double>()};
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    framework::gtk::paint_pages_on_cpu();
    WindowManager window_manager;
    BusyWindow busy_window;
    PageHarness page = PageHarness::shipped_front_end();
    if (!page.wait_loaded() || !page.finish_setup(R"({ panelsChat: { visible: true, side: "left", width: 420 } })"))
        return std::fprintf(stderr, "the page did not load or the setup could not be stored\n"), 1;
    page.window().show();
    if (!spin_until([&] { return page.app().has_listener(event); }, 20s))
        return std::fprintf(stderr, "the chat does not listen\n"), 1;

    page.run(watch);
    std::printf("1 MB streamed into the chat as 20,000 and as 100 events, in turn, %d rounds\n", rounds);
    print_load("before");
    stream(page, 100);  // unrecorded: the first answer of a fresh page pays for its first layout
    std::vector<double> time_ratios, gaps;
    for (int i = 0; i < rounds; ++i) {
        Stream many = stream(page, 20'000);
        Stream few = stream(page, 100);
        time_ratios.push_back(many.ms / few.ms);
        gaps.push_back(many.longest_gap_ms);
        std::printf("  round %d: 20,000 pieces %.0f ms, longest frame gap %.0f ms; 100 pieces %.0f ms, gap %.0f ms\n",
                    i + 1, many.ms, many.longest_gap_ms, few.ms, few.longest_gap_ms);
    }
    std::ranges::sort(gaps);
    std::printf("  longest frame gap of 20,000 pieces (aim <= 100 ms): median %.0f ms (range %.0f to %.0f)\n",
                gaps[gaps.size() / 2], gaps.front(), gaps.back());
    print_ratios("whole time, 20,000 pieces / 100 (aim <= 2x):", time_ratios);
    print_load("after");
    return 0;
}
