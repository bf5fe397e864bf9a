// Terminal throughput of the shipped front end in the real overlay window: the base64 text
// of a random file printed by a real shell through the pseudo terminal, the bridge and the
// terminal panel, against the same panel's widget fed the same text directly in the page.
// Run by hand under a private session: scripts/in-test-session build/bench/terminal_bench
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>

#include "shell/desktop_session.hpp"
#include "shell/page_harness.hpp"

using namespace meshlo;
using namespace meshlo::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t random_bytes = 15 * 1000 * 1000;  // about 20 MB of base64 text
constexpr std::size_t feed_piece = 64 * 1024;

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool screen_shows(PageHarness& page, const std::string& text, std::chrono::seconds timeout) {
    return spin_until(
        [&] {
            return page.run("return document.querySelector('.terminal-panel .xterm-rows')?.innerText.includes(" +
                            json::Value(text).dump() + ") ?? false;") == true;
        },
        timeout);
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int run() {
    TempDir workspace;
    std::string data(random_bytes, '\0');
    std::mt19937_64 random(42);
    for (auto& byte : data) byte = static_cast<char>(random());
    std::ofstream(workspace.path() / "data.bin", std::ios::binary) << data;
    // The very text the shell prints below.
    const std::string command = "base64 '" + (workspace.path() / "data.bin").string() + "' > '" +
                                (workspace.path() / "data.b64").string() + "'";
    if (std::system(command.c_str()) != 0) return 1;
    const std::string text = read_file(workspace.path() / "data.b64");

    PageHarness page = PageHarness::shipped_front_end();
    if (!page.wait_loaded()) return 1;
    page.run("await window.__MESHLO__.invoke('set_workspace_root', { path: " +
             json::Value(workspace.path().string()).dump() +
             " });"
             "const s = await window.__MESHLO__.invoke('get_settings');"
             "s.onboarded = true; s.panelsChat = { ...s.panelsChat, visible: false };"
             "s.panelsTerminal = { visible: true, side: 'bottom', height: 600 };"
             "await window.__MESHLO__.invoke('update_settings', { next: s }); return null;");
    if (!page.reload()) return 1;
    page.window().show();
    spin_until([&] { return page.window().is_visible(); }, 5s);
    if (!screen_shows(page, "Workspace: ", 20s)) {
        std::cerr << "no terminal session: "
                  << page.run("return document.querySelector('.terminal-panel')?.innerText ?? null;").dump() << "\n";
        return 1;
    }
    spin_until([] { return false; }, 2s);  // the shell's start-up files and prompt
    // The panel's output listener is the one registered just before the exit listener,
    // the last one before this probe.
    auto probe = page.run("return await window.__MESHLO__.listen('bench://probe', () => {});");
    const int out_listener = probe.get<int>() - 2;
    page.run("window.__MESHLO_DISPATCH__(" + std::to_string(out_listener) +
             ", 'probe-reached-the-widget\\r\\n'); return null;");
    if (!screen_shows(page, "probe-reached-the-widget", 10s)) {
        std::cerr << "the panel's output listener was not found\n";
        return 1;
    }

    // Through the shell: the marker is computed by the shell, so the typed line never shows it.
    auto xterm = page.run(
        "const r = document.querySelector('.terminal-panel .xterm').getBoundingClientRect();"
        "return [r.x + r.width / 2, r.y + r.height / 2];");
    page.click(xterm[0].get<int>(), xterm[1].get<int>());
    run_tool("xdotool", {"type", "base64 data.bin; echo DONE-$((40+2))"});
    auto start = Clock::now();
    page.press("Return");
    if (!screen_shows(page, "DONE-42", 300s)) return 1;
    double shell_s = seconds_since(start);

    // Directly: the same text handed to the panel's own output handler in pieces.
    page.run("window.feed = []; return null;");
    for (std::size_t at = 0; at < text.size(); at += 1024 * 1024)
        page.run("window.feed.push(" + json::Value(text.substr(at, 1024 * 1024)).dump() + "); return null;");
    page.run("window.feedText = window.feed.join(''); window.feed = null; return null;");
    start = Clock::now();
    page.run("const t = window.feedText; const id = " + std::to_string(out_listener) +
             ";"
             "for (let at = 0; at < t.length; at += " +
             std::to_string(feed_piece) +
             ")"
             "  window.__MESHLO_DISPATCH__(id, t.slice(at, at + " +
             std::to_string(feed_piece) +
             "));"
             "window.__MESHLO_DISPATCH__(id, 'FEED-DONE\\r\\n'); return null;");
    if (!screen_shows(page, "FEED-DONE", 300s)) return 1;
    double direct_s = seconds_since(start);

    double megabytes = text.size() / 1e6;
    std::printf("terminal: %.1f MB of base64 text\n", megabytes);
    std::printf("  shell -> pty -> bridge -> widget  %6.2f s  %6.1f MB/s\n", shell_s, megabytes / shell_s);
    std::printf("  fed to the widget directly        %6.2f s  %6.1f MB/s\n", direct_s, megabytes / direct_s);
    std::printf("  ratio %.2f of the direct speed (aim >= 0.50)\n", direct_s / shell_s);
    return 0;
}

// Ends at once: the window, the shell and the web processes need no orderly teardown here.
int main() {
    int code = run();
    std::fflush(stdout);
    std::_Exit(code);
}
