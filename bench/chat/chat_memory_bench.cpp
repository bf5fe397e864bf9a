// Memory of the shown overlay as its chat grows, against the WebKitGTK floor shown
// (build/bench/webkit-floor). Each round measures the floor and then ours, each a fresh
// process tree of its own (A B A B): ours is this program run again with --ours, holding the
// shipped front end in the real overlay window, bridge and asset scheme, with the fixture agent
// behind the real agent host; the page's own chat field sends the requests, each answered by
// one message. Ours is measured once idle with an empty chat and at each stage (100, 200, 400,
// 1,000 and 5,000 messages), with the size of the page's script heap after its last full
// garbage collection (as the engine logs it), which tells what the page holds from what it has not
// collected yet, and the elements in the document. Memory is each process's anonymous and shared parts beside its PSS (smaps_rollup): this process,
// the web process and the network process; the agent and its helpers are left out.
// Figures: per stage the median of the rounds' paired ratios ours / floor with their range,
// and the KiB each message added since the stage before.
// Run by hand under a private session: scripts/in-test-session build/bench/chat_memory_bench [ROUNDS [MESSAGES]]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/pattern.hpp"
#include "framework/gtk/painting.hpp"
#include "shell/desktop_session.hpp"
#include "shell/page_harness.hpp"
#include "support/bench_figures.hpp"
#include "support/process_probe.hpp"
#include "support/scoped_env.hpp"

using namespace meshlo;
using namespace meshlo::test;

namespace {

namespace fs = std::filesystem;

// Messages in the chat at each stage; each request is answered by one message.
constexpr int all_stages[] = {0, 100, 200, 400, 1000, 5000};

std::vector<int> stages_up_to(int last) {
    std::vector<int> out;
    for (int messages : all_stages)
        if (messages <= last) out.push_back(messages);
    return out;
}
constexpr auto idle = 4s;
const fs::path fixture_agent = fs::path(MESHLO_FIXTURE_DIR) / "hermes-agent" / "hermes";

// PSS and its anonymous, file-backed and shared-memory parts, in MiB.
struct Memory {
    double pss = 0, anon = 0, file = 0, shmem = 0;
    double own() const { return anon + shmem; }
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

const char* const kinds[] = {"ui", "web", "network"};

// The memory of `root` (the "ui") and of its web and network processes, and "all" of the three.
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
    for (const char* kind : kinds) out["all"].add(out[kind]);
    return out;
}

void idle_for(std::chrono::milliseconds time) {
    spin_until([] { return false; }, time);
}

std::optional<Memory> floor_shown() {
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
    return memory_by_kind(floor.pid())["all"];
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

// Written to standard error, where the web process logs its collections, before each stage's
// measurement.
constexpr const char* stage_mark = "chat memory stage";

// One line per stage: messages, the elements in the document, then pss anon file shmem of each kind.
void write_stage(std::ostream& out, int messages, int elements, std::map<std::string, Memory> memory) {
    out << messages << ' ' << elements;
    for (const char* kind : kinds) {
        const Memory& m = memory[kind];
        out << ' ' << m.pss << ' ' << m.anon << ' ' << m.file << ' ' << m.shmem;
    }
    out << std::endl;
}

// Ours, once: the overlay shown and its chat through every stage, written to `figures`.
int ours(const fs::path& figures, const std::vector<int>& stages) {
    framework::gtk::paint_pages_on_cpu();
    // The web process logs each collection with the heap's size after it.
    ::setenv("JSC_logGC", "1", 1);
    WindowManager window_manager;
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
    std::ofstream out(figures);
    for (int messages : stages) {
        if (!chat_until(page, messages / 2)) return 1;
        idle_for(idle);
        int elements = page.run("return document.getElementsByTagName('*').length;").get<int>();
        std::fprintf(stderr, "%s %d\n", stage_mark, messages);
        write_stage(out, messages, elements, memory_by_kind(::getpid()));
    }
    page.save_snapshot(build_dir() / "chat-memory.png");
    page.run("window.__MESHLO__.invoke('stop_agent'); return null;");
    return 0;
}

struct Stage {
    int elements = 0;
    double script_heap = -1;  // MiB after the last full collection before the stage; -1: none yet
    std::map<std::string, Memory> memory;
};
// Keyed by messages.
using Figures = std::map<int, Stage>;

// The script heap's size after the last full collection logged before each stage's mark, in
// MiB: of the largest heap, the page's (a worker has one of its own). The engine logs a
// collection's start ("[GC<heap>: START ... => FullCollection") and its end ("=> 5368kb, p=").
std::map<int, double> script_heap_by_stage(const fs::path& log_file) {
    static const Pattern heap(R"(\[GC<(0x[0-9a-f]+)>:)"), start(R"(START \S+ \d+kb => (\w+)Collection)"),
        end(R"(=> (\d+)kb, p=)"), mark(std::string(stage_mark) + R"( (\d+))");
    std::map<std::string, std::string> kind;
    std::map<std::string, double> after_full;
    std::map<int, double> out;
    std::ifstream log(log_file);
    for (std::string line; std::getline(log, line);) {
        if (auto found = mark.search(line)) {
            double largest = -1;
            for (const auto& [name, size] : after_full) largest = std::max(largest, size);
            out[std::stoi((*found)[1])] = largest;
        }
        auto in_heap = heap.search(line);
        if (!in_heap) continue;
        const std::string name = (*in_heap)[1];
        if (auto found = start.search(line)) kind[name] = (*found)[1];
        if (auto found = end.search(line); found && kind[name] == "Full")
            after_full[name] = std::stod((*found)[1]) / 1024;
    }
    return out;
}

std::optional<Figures> ours_in_a_process_of_its_own(int last_stage) {
    TempDir scratch;
    const fs::path figures = scratch.path() / "figures";
    Spawned run(fs::read_symlink("/proc/self/exe").string(), {"--ours", figures.string(), std::to_string(last_stage)},
                scratch.path() / "ours.log");
    auto code = run.wait_exit(30min);
    if (code != 0) {
        std::ifstream log(scratch.path() / "ours.log");
        std::fprintf(stderr, "ours failed:\n%s\n", std::string(std::istreambuf_iterator<char>(log), {}).c_str());
        return std::nullopt;
    }
    Figures out;
    std::ifstream in(figures);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        int messages = 0;
        Stage stage;
        fields >> messages >> stage.elements;
        for (const char* kind : kinds) {
            Memory& m = stage.memory[kind];
            fields >> m.pss >> m.anon >> m.file >> m.shmem;
            stage.memory["all"].add(m);
        }
        out[messages] = stage;
    }
    for (auto [messages, heap] : script_heap_by_stage(scratch.path() / "ours.log")) out[messages].script_heap = heap;
    return out;
}

double median_of(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

// "1.23x (1.20-1.30)": the median of the values and their range.
std::string spread(std::vector<double> values, const char* unit) {
    char text[64];
    auto [low, high] = std::ranges::minmax(values);
    std::snprintf(text, sizeof text, "%6.2f%s (%.2f-%.2f)", median_of(values), unit, low, high);
    return text;
}

int compare(int rounds, const std::vector<int>& stages) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    WindowManager window_manager;
    std::printf("chat memory, %d rounds of the floor and then ours, each a fresh process tree\n", rounds);
    print_load("at the start");
    std::vector<Memory> floors;
    std::vector<Figures> runs;
    for (int i = 0; i < rounds; ++i) {
        auto floor = floor_shown();
        if (!floor) return std::fprintf(stderr, "the floor's page did not load\n"), 1;
        auto figures = ours_in_a_process_of_its_own(stages.back());
        if (!figures) return 1;
        floors.push_back(*floor);
        runs.push_back(*figures);
        const Stage& last = (*figures)[stages.back()];
        std::printf("  round %d: floor anon+shmem %.1f MiB (PSS %.1f); ours at %d messages %.1f MiB (PSS %.1f)\n",
                    i + 1, floor->own(), floor->pss, stages.back(), last.memory.at("all").own(),
                    last.memory.at("all").pss);
    }
    print_load("at the end");
    std::vector<double> floor_own, floor_pss;
    for (const auto& f : floors) floor_own.push_back(f.own()), floor_pss.push_back(f.pss);
    std::printf("floor shown: anon+shmem %.1f MiB, PSS %.1f MiB (medians)\n", median_of(floor_own),
                median_of(floor_pss));
    std::printf(
        "messages  elements  script heap  anon+shmem MiB ui/web/net     anon+shmem / floor      PSS / floor"
        "          KiB per message since the stage before\n");
    for (std::size_t s = 0; s < stages.size(); ++s) {
        const int messages = stages[s];
        std::vector<double> ratio, pss_ratio, per_message, ui, web, network, elements, heap;
        for (int i = 0; i < rounds; ++i) {
            auto& stage = runs[i][messages];
            auto& all = stage.memory["all"];
            ratio.push_back(all.own() / floors[i].own());
            pss_ratio.push_back(all.pss / floors[i].pss);
            ui.push_back(stage.memory["ui"].own());
            web.push_back(stage.memory["web"].own());
            network.push_back(stage.memory["network"].own());
            elements.push_back(stage.elements);
            heap.push_back(stage.script_heap);
            if (s > 0)
                per_message.push_back((all.own() - runs[i][stages[s - 1]].memory["all"].own()) * 1024 /
                                      (messages - stages[s - 1]));
        }
        std::printf("%8d  %8.0f  %7.1f MiB  %6.1f /%6.1f /%5.1f    %s   %s   %s\n", messages, median_of(elements),
                    median_of(heap), median_of(ui), median_of(web), median_of(network), spread(ratio, "x").c_str(),
                    spread(pss_ratio, "x").c_str(), s > 0 ? spread(per_message, "").c_str() : "");
    }
    std::printf("(aim: anon+shmem <= 1.15x the floor at 1,000 messages; a message costs its text plus a few KiB)\n");
    return 0;
}

}  // namespace

// chat_memory_bench [ROUNDS [MESSAGES]]: MESSAGES is the last stage (5,000 unless given).
int main(int argc, char** argv) {
    if (argc > 3 && std::strcmp(argv[1], "--ours") == 0) return ours(argv[2], stages_up_to(std::atoi(argv[3])));
    return compare(argc > 1 ? std::max(1, std::atoi(argv[1])) : 3, stages_up_to(argc > 2 ? std::atoi(argv[2]) : 5000));
}
