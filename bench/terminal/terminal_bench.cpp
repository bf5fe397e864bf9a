// Terminal throughput of the shipped front end in the real overlay window: the base64 text
// of a random file printed by a real shell through the pseudo terminal, the bridge and the
// terminal panel, against the floor: a minimal reader of a pseudo terminal running the same
// command that hands each read to the same widget (xterm.js, same size and options) in a
// bare WebKitGTK page. The two run in turn, RUNS times.
// Run by hand under a private session: scripts/in-test-session build/bench/terminal_bench [RUNS]
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "shell/desktop_session.hpp"
#include "shell/page_harness.hpp"

using namespace meshlo;
using namespace meshlo::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t random_bytes = 15 * 1000 * 1000;  // about 20 MB of base64 text

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool screen_shows(PageHarness& page, const std::string& text, std::chrono::seconds timeout) {
    return spin_until(
        [&] {
            try {
                return page.run("return document.querySelector('.terminal-panel .xterm-rows')?.innerText.includes(" +
                                json::Value(text).dump() + ") ?? false;") == true;
            } catch (const std::runtime_error&) {
                return false;  // the page is still busy drawing the output: ask again
            }
        },
        timeout);
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

const std::filesystem::path xterm_dir = std::filesystem::path(MESHLO_UI_DIR) / "node_modules" / "@xterm" / "xterm";

// The floor's page: the widget alone, filling the page, with the panel's options.
const char* floor_page = R"HTML(<!doctype html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="floor:///xterm.css"><script src="floor:///xterm.js"></script></head>
<body style="margin: 0; background: #000"><div id="host"></div><script>
window.term = new Terminal({ fontSize: 13, theme: { background: "#000000", foreground: "#e8e8ec" },
                             cursorBlink: true, convertEol: true });
</script></body></html>)HTML";

void serve_floor(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    std::string body = path == "/xterm.js"    ? read_file(xterm_dir / "lib" / "xterm.js")
                       : path == "/xterm.css" ? read_file(xterm_dir / "css" / "xterm.css")
                                              : std::string(floor_page);
    const char* type = path == "/xterm.js" ? "text/javascript" : path == "/xterm.css" ? "text/css" : "text/html";
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body.size()), type);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// A bare web view in a window of its own, and script run in it.
struct FloorView {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    WebKitWebView* view = nullptr;

    FloorView(int width, int height) {
        WebKitWebContext* context = webkit_web_context_new();
        webkit_web_context_register_uri_scheme(context, "floor", serve_floor, nullptr, nullptr);
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
        g_object_unref(context);
        gtk_window_set_default_size(GTK_WINDOW(window), width, height);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show_all(window);
        webkit_web_view_load_uri(view, "floor:///index.html");
    }
    ~FloorView() { gtk_widget_destroy(window); }

    json::Value run(const std::string& script) {
        struct Pending {
            bool done = false;
            std::string result = "null";
        } pending;
        webkit_web_view_evaluate_javascript(
            view, ("JSON.stringify((() => {" + script + "})())").c_str(), -1, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto& p = *static_cast<Pending*>(data);
                if (JSCValue* value =
                        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
                    if (jsc_value_is_string(value)) {
                        char* text = jsc_value_to_string(value);
                        p.result = text;
                        g_free(text);
                    }
                    g_object_unref(value);
                }
                p.done = true;
            },
            &pending);
        spin_until([&] { return pending.done; }, 60s);
        return json::Value::parse(pending.result);
    }
};

// The floor: `command` on a pseudo terminal of `cols` x `rows`, each read handed to the widget
// as it comes; answers the seconds until the widget shows `marker`.
double floor_seconds(const std::string& command, int width, int height, int cols, int rows, const std::string& marker) {
    FloorView floor(width, height);
    if (!spin_until([&] { return floor.run("return typeof window.term === 'object';") == true; }, 20s)) {
        std::cerr << "the floor's page did not load its widget\n";
        std::exit(1);
    }
    floor.run("term.open(document.getElementById('host')); term.resize(" + std::to_string(cols) + ", " +
              std::to_string(rows) + "); return null;");
    struct winsize size {
        static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0, 0
    };
    int master = -1;
    auto start = Clock::now();
    pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
        ::_exit(127);
    }
    std::string chunk(64 * 1024, '\0');
    for (;;) {
        ssize_t n = ::read(master, chunk.data(), chunk.size());
        if (n <= 0) break;  // EIO once the command has ended
        webkit_web_view_evaluate_javascript(floor.view,
                                            ("term.write(" + json::Value(chunk.substr(0, n)).dump() + ")").c_str(), -1,
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    ::close(master);
    ::waitpid(child, nullptr, 0);
    bool shown = spin_until(
        [&] {
            return floor.run("return document.querySelector('.xterm-rows').innerText.includes(" +
                             json::Value(marker).dump() + ");") == true;
        },
        300s);
    if (!shown) {
        std::cerr << "the floor's widget never showed " << marker << "\n";
        std::exit(1);
    }
    return seconds_since(start);
}

}  // namespace

int run(int runs) {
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
    bool approved = page.run("return await window.__MESHLO__.invoke('set_workspace_root', { path: " +
                             json::Value(workspace.path().string()).dump() + " }) !== null;") == true;
    if (!approved || !page.finish_setup("{ panelsChat: { ...s.panelsChat, visible: false },"
                                        "  panelsTerminal: { visible: true, side: 'bottom', height: 600 } }"))
        return 1;
    page.window().show();
    spin_until([&] { return page.window().is_visible(); }, 5s);
    if (!screen_shows(page, "Workspace: ", 20s)) {
        std::cerr << "no terminal session: "
                  << page.run("return document.querySelector('.terminal-panel')?.innerText ?? null;").dump() << "\n";
        return 1;
    }
    spin_until([] { return false; }, 2s);  // the shell's start-up files and prompt
    auto xterm = page.run(
        "const r = document.querySelector('.terminal-panel .xterm').getBoundingClientRect();"
        "return [r.x + r.width / 2, r.y + r.height / 2, r.width, r.height];");
    page.click(xterm[0].get<int>(), xterm[1].get<int>());
    // The floor's terminal gets the panel's size in characters.
    run_tool("xdotool", {"type", "stty size > size.txt"});
    page.press("Return");
    int rows = 0, cols = 0;
    spin_until([&] { return (std::ifstream(workspace.path() / "size.txt") >> rows >> cols) && cols > 0; }, 10s);
    if (cols == 0) {
        std::cerr << "the panel's shell did not tell its size\n";
        return 1;
    }

    std::vector<double> ours, floor;
    for (int round = 0; round < runs; ++round) {
        // Through the shell: the marker is computed by the shell, so the typed line never shows it.
        const std::string marker = "DONE" + std::to_string(round) + "-42";
        run_tool("xdotool", {"type", "base64 data.bin; echo DONE" + std::to_string(round) + "-$((40+2))"});
        auto start = Clock::now();
        page.press("Return");
        if (!screen_shows(page, marker, 300s)) {
            std::cerr << "the panel never showed " << marker << "\n";
            return 1;
        }
        ours.push_back(seconds_since(start));
        floor.push_back(floor_seconds("cd '" + workspace.path().string() + "' && base64 data.bin && echo " + marker,
                                      xterm[2].get<int>(), xterm[3].get<int>(), cols, rows, marker));
        page.window().focus();
        page.click(xterm[0].get<int>(), xterm[1].get<int>());
    }

    double megabytes = text.size() / 1e6;
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    double load[3] = {};
    ::getloadavg(load, 3);
    std::printf(
        "terminal: %.1f MB of base64 text, %d runs in turn, %d x %d characters, load average %.1f, %.1f, %.1f\n",
        megabytes, runs, cols, rows, load[0], load[1], load[2]);
    for (std::size_t i = 0; i < ours.size(); ++i)
        std::printf("  run %zu: shell -> pty -> bridge -> widget %6.2f s, floor %6.2f s\n", i + 1, ours[i], floor[i]);
    std::printf("  median: ours %6.1f MB/s, floor (pty reader -> bare page's widget) %6.1f MB/s\n",
                megabytes / median(ours), megabytes / median(floor));
    std::printf("  ratio %.2f of the floor's speed (aim >= 0.50)\n", median(floor) / median(ours));
    return 0;
}

int main(int argc, char** argv) { return run(argc > 1 ? std::atoi(argv[1]) : 3); }
