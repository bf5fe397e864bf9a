// Memory of the shown overlay after a chat of 1,000 and of 5,000 messages, against the
// WebKitGTK floor shown (build/bench/webkit-floor). The shipped front end runs in the real
// overlay window, bridge and asset scheme in this process, with the fixture agent behind the
// real agent host; the page's own chat field sends 500 requests, each answered by one
// message, so the chat panel holds 1,000 messages, and then 2,000 more, for 5,000. Memory is
// the PSS of each process (this one, the web process, the network process) from smaps_rollup
// once idle, with its anonymous, file-backed and shared parts: the overlay shown with an empty
// chat, after 1,000 and after 5,000 messages, and the floor shown (run first, RUNS times, so
// that no process of ours shares its libraries meanwhile).
// Run by hand under a private session: scripts/in-test-session build/bench/chat_memory_bench [RUNS]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "framework/gtk/painting.hpp"
#include "shell/desktop_session.hpp"
#include "shell/page_harness.hpp"
#include "support/process_probe.hpp"
#include "support/scoped_env.hpp"

using namespace meshlo;
using namespace meshlo::test;

namespace {

namespace fs = std::filesystem;

// Requests sent before each measurement: each answered by one message, so the chat holds
// twice as many messages.
constexpr int requests_first = 500, requests_then = 2500;
constexpr auto idle = 4s;
const fs::path fixture_agent = fs::path(MESHLO_FIXTURE_DIR) / "hermes-agent" / "hermes";

// PSS and its anonymous, file-backed and shared-memory parts, in MiB.
struct Memory {
    double pss = 0, anon = 0, file = 0, shmem = 0;
    void add(const Memory& m) {
        pss += m.pss;
        anon += m.anon;
        file += m.file;
        shmem += m.shmem;
    }
};

Memory memory_of(pid_t pid) {
    static const std::map<std::string, double Memory::*> fields = {{"Pss:", &Memory::pss},
                                                                   {"Pss_Anon:", &Memory::anon},
                                                                   {"Pss_File:", &Memory::file},
                                                                   {"Pss_Shmem:", &Memory::shmem}};
    Memory m;
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
        std::istringstream fieldline(line);
        std::string name;
        double kib = 0;
        if (fieldline >> name >> kib)
            if (auto field = fields.find(name); field != fields.end()) m.*(field->second) = kib / 1024;
    }
    return m;
}

// The memory of `root` and of its descendants, by kind: "ui" (root), "web", "network", "other"
// (the agent and its helpers, which the floor has none of), and "all" of the first three.
std::map<std::string, Memory> memory_by_kind(pid_t root) {
    auto processes = running_processes();
    std::map<std::string, Memory> out;
    std::vector<pid_t> todo = {root};
    while (!todo.empty()) {
        pid_t pid = todo.back();
        todo.pop_back();
        std::string kind = "other";
        for (const auto& p : processes) {
            if (p.parent == pid) todo.push_back(p.pid);
            if (p.pid != pid) continue;
            if (pid == root)
                kind = "ui";
            else if (p.name.starts_with("WebKitWebProc"))
                kind = "web";
            else if (p.name.starts_with("WebKitNetwork"))
                kind = "network";
        }
        out[kind].add(memory_of(pid));
    }
    for (const char* kind : {"ui", "web", "network"}) out["all"].add(out[kind]);
    return out;
}

void idle_for(std::chrono::milliseconds time) {
    spin_until([] { return false; }, time);
}

std::optional<std::map<std::string, Memory>> floor_shown() {
    TempDir scratch;
    Spawned floor(MESHLO_WEBKIT_FLOOR, {}, scratch.path() / "floor.log");
    auto loaded = [&] {
        std::ifstream log(scratch.path() / "floor.log");
        for (std::string line; std::getline(log, line);)
            if (line.starts_with("page loaded")) return true;
        return false;
    };
    if (!eventually(loaded, 60s)) return std::nullopt;
    idle_for(idle);
    return memory_by_kind(floor.pid());
}

// A settled value of `condition` in the page, or null when the time ran out.
json::Value when(PageHarness& page, const std::string& condition, std::chrono::milliseconds timeout = 20s) {
    json::Value value;
    spin_until([&] { return (value = page.run("return " + condition + ";")) != false && !value.is_null(); }, timeout);
    return value;
}

// One request after another through the page's chat field, as typed and sent with Enter; the
// fixture agent writes the line after "say " as its answer. The scripts stay the same from
// request to request, so that nothing the benchmark itself runs grows with the chat.
const char* send_next_request = R"JS(
    window.chatRequests = (window.chatRequests ?? 0) + 1;
    const answer = `Answer ${chatRequests}: the workspace holds the project's sources, its tests and the notes ` +
                   "kept beside them; nothing in it changed since the last request, and the next step is yours.";
    const field = document.querySelector(".chat-panel .chat-draft");
    field.value = "say " + JSON.stringify({ type: "response", content: answer });
    field.dispatchEvent(new Event("input", { bubbles: true }));
    field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
    return null;)JS";
// The messages in the log (the panel draws the newest ones and says how many earlier ones it
// leaves out) and the number of the last answer.
const char* count_messages = R"JS(
    const earlier = document.querySelector(".chat-panel .chat-earlier")?.innerText ?? "0";
    const drawn = document.querySelectorAll(".chat-panel .chat-message:not(:has(.hint))").length;
    const answers = document.querySelectorAll(".chat-panel .chat-message.assistant:not(:has(.hint))");
    const last = answers[answers.length - 1]?.innerText.match(/^Answer (\d+):/);
    return [parseInt(earlier, 10) + drawn, last ? Number(last[1]) : 0];)JS";

// Sends requests until `requests` have been answered in the chat panel.
bool chat_until(PageHarness& page, int requests) {
    for (int n = page.run(count_messages)[1].get<int>() + 1; n <= requests; ++n) {
        page.run(send_next_request);
        if (!spin_until([&] { return page.run(count_messages)[1] == n; }, 20s)) {
            std::fprintf(stderr, "request %d got no answer in the chat panel\n", n);
            return false;
        }
    }
    return page.run(count_messages)[0] == 2 * requests;
}

void print_row(const char* name, std::map<std::string, Memory> m, const Memory& floor_all) {
    std::printf("  %-26s", name);
    for (const char* kind : {"ui", "web", "network", "all"}) std::printf("%9.1f", m[kind].pss);
    std::printf("   %5.2f   ", m["all"].pss / floor_all.pss);
    for (const char* kind : {"ui", "web", "network"})
        std::printf(" %3.0f/%3.0f/%1.0f", m[kind].anon, m[kind].file, m[kind].shmem);
    std::printf("   %5.2f\n", (m["all"].anon + m["all"].shmem) / (floor_all.anon + floor_all.shmem));
    std::fflush(stdout);
}

std::map<std::string, Memory> median(std::vector<std::map<std::string, Memory>> runs) {
    std::map<std::string, Memory> out;
    for (const char* kind : {"ui", "web", "network", "all"})
        for (double Memory::*part : {&Memory::pss, &Memory::anon, &Memory::file, &Memory::shmem}) {
            std::vector<double> values;
            for (auto& run : runs) values.push_back(run[kind].*part);
            std::sort(values.begin(), values.end());
            out[kind].*part = values[values.size() / 2];
        }
    return out;
}

int run(int runs) {
    framework::gtk::paint_pages_on_cpu();
    WindowManager window_manager;
    std::vector<std::map<std::string, Memory>> floors;
    for (int i = 0; i < runs; ++i) {
        auto shown = floor_shown();
        if (!shown) {
            std::fprintf(stderr, "the floor's page did not load\n");
            return 1;
        }
        floors.push_back(*shown);
    }
    auto floor = median(floors);

    TempDir scratch;
    // The default tool servers' commands are stand-ins on PATH, so their readiness holds.
    write_tool_stand_ins(scratch.path() / "bin");
    fs::create_directories(scratch.path() / "workspace");
    ScopedEnv path({{"PATH", (scratch.path() / "bin").string() + ":" + std::getenv("PATH")}});
    PageHarness page = PageHarness::shipped_front_end();
    if (!page.wait_loaded() || !page.finish_setup(scratch.path() / "workspace", fixture_agent)) return 1;
    page.window().show();
    page.window().focus();
    if (when(page, "document.querySelector('.chat-panel .chat-draft') !== null") != true) return 1;
    page.run(
        R"JS(window.__MESHLO__.invoke("start_agent").then((s) => (window.started = s.state), (e) => (window.started = String(e)));
                  return null;)JS");
    if (when(page, "window.started", 40s) != "running" ||
        when(page, "document.querySelector('.status-text')?.innerText.includes('Drel is ready')") != true) {
        std::fprintf(stderr, "the fixture agent did not start: %s\n",
                     page.run("return await window.__MESHLO__.invoke('get_agent_status');").dump().c_str());
        return 1;
    }
    idle_for(idle);
    double load[3] = {};
    ::getloadavg(load, 3);
    std::printf(
        "chat of %d and then %d messages (requests sent from the page's chat field, each answered by the fixture "
        "agent); floor %d runs; load average %.1f, %.1f, %.1f at the start\n",
        2 * requests_first, 2 * requests_then, runs, load[0], load[1], load[2]);
    std::printf(
        "PSS once idle, MiB             ui      web  network      all   ratio    anon/file/shmem of ui, "
        "web, network   anon+shmem ratio\n");
    auto empty = memory_by_kind(::getpid());
    print_row("ours shown, empty chat", empty, floor["all"]);
    if (!chat_until(page, requests_first)) return 1;
    idle_for(idle);
    auto first = memory_by_kind(::getpid());
    print_row("ours after 1,000 messages", first, floor["all"]);
    if (!chat_until(page, requests_then)) return 1;
    idle_for(idle);
    auto after = memory_by_kind(::getpid());
    print_row("ours after 5,000 messages", after, floor["all"]);
    page.save_snapshot(build_dir() / "chat-memory.png");
    page.run("window.__MESHLO__.invoke('stop_agent'); return null;");
    print_row("floor shown (median)", floor, floor["all"]);
    auto own = [](std::map<std::string, Memory>& m) { return m["all"].anon + m["all"].shmem; };
    std::printf("  anon+shmem per message: %.1f KiB from 0 to 1,000, %.1f KiB from 1,000 to 5,000\n",
                (own(first) - own(empty)) * 1024 / (2 * requests_first),
                (own(after) - own(first)) * 1024 / (2 * (requests_then - requests_first)));
    std::printf(
        "  (ours: ui is this process, the window and bridge without the tray; the agent and its helpers, "
        "not counted: %.1f MiB; aim <= 1.15 of the floor)\n",
        after["other"].pss);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(argc > 1 ? std::atoi(argv[1]) : 3); }
