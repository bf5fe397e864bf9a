/*
 * Runs a real overlay window inside the test process and lets a test drive it with page script and
 * X input. Both constructors prepare the toolkit, complete the page source and then open the
 * window. WebKit reports loads, script results and snapshots through callbacks on the GTK main
 * loop, so a method that needs an answer starts the request and spins that loop until the callback
 * sets a flag or a time limit passes. Input methods hand over to xdotool and don't wait for the
 * page to react.
 */
#include "shell/page_harness.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "base/tasks.hpp"
#include "commands/startup.hpp"
#include "framework/core/assets.hpp"
#include "shell/desktop_session.hpp"

namespace meshlo::test {

namespace {

void init_toolkit_once() {
    // The static's initialiser runs once per process, however many harnesses are made; if it
    // throws, the static stays unset and the next harness tries again. The environment is changed
    // before GTK starts, so that everything started later inherits it.
    static bool done = [] {
        ensure_private_session();
        // The start-up tasks some tests run look for agent updates on the internet; a dead
        // local proxy keeps every such request on this machine.
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "ALL_PROXY"})
            ::setenv(name, "http://127.0.0.1:9", 1);
        // Settings and runtime records of this process stay apart from other tests'.
        static const TempHome home;
        // Both objects are static because plain locals would be destroyed when the lambda returns,
        // while the tests still have to run.
        static const ScopedEnv isolated = home.apply();
        if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("no X display for the page tests");
        return true;
    }();
    (void)done;
}

}  // namespace

PageHarness::PageHarness(std::map<std::string, std::pair<std::string, std::string>> files) : files_(std::move(files)) {
    init_toolkit_once();
    source_ = framework::gtk::PageSource{
        .find_asset = [this](std::string_view path) -> std::optional<framework::core::Asset> {
            // The map holds (content type, content) but Asset takes the content first, hence
            // second before first: {"text/html", "<p>"} becomes Asset{"<p>", "text/html"}. Keys
            // must equal the requested path, leading slash included.
            auto it = files_.find(std::string(path));
            if (it == files_.end()) return std::nullopt;
            return framework::core::Asset{it->second.second, it->second.first};
        },
        .is_html = framework::core::is_html,
        .security_policy = framework::core::served_security_policy(),
        .open_url = [this](const std::string& url) { opened_.push_back(url); },
    };
    open_window();
}

PageHarness::PageHarness(framework::gtk::PageSource source) : source_(std::move(source)) {
    init_toolkit_once();
    source_.open_url = [this](const std::string& url) { opened_.push_back(url); };
    open_window();
}

PageHarness::~PageHarness() {
    // Commands the page sent may still be running on the lane or the pool, and they use the
    // App: it must outlive them. Window commands among them finish only on the GTK loop.
    std::atomic<bool> idle = false;
    // wait_idle blocks, so it gets its own thread while this one keeps the GTK loop turning for
    // the window commands it may be waiting on.
    std::thread waiter([&] {
        tasks::wait_idle();
        idle = true;
    });
    while (!idle) {
        // FALSE makes the iteration return even with no event pending, so that `idle` is looked at
        // again about every millisecond.
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waiter.join();
}

// The returned object is built directly in the caller's variable, so the `this` captured by the
// callbacks stays valid; a harness must not be moved afterwards.
PageHarness PageHarness::shipped_front_end() { return PageHarness(framework::gtk::embedded_front_end()); }

void PageHarness::open_window() {
    // The states are in place before the window exists, so no command from the page can arrive
    // ahead of them.
    if (auto ok = commands::manage_states(app_); !ok) throw std::runtime_error(ok.error().chain());
    app_.attach_window(std::make_unique<framework::gtk::OverlayWindow>(
        app_, *framework::core::app_config().window("overlay"), source_));
    g_signal_connect(window().web_view(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         // WebKit also reports FINISHED after a failed load, so loaded_ means that
                         // loading ended, not that it succeeded.
                         if (event == WEBKIT_LOAD_FINISHED) static_cast<PageHarness*>(self)->loaded_ = true;
                     }),
                     this);
}

bool PageHarness::wait_loaded() {
    return spin_until([this] { return loaded_; }, 20s);
}

bool PageHarness::reload() {
    // Cleared before the request; otherwise wait_loaded would accept the flag left by the previous
    // load.
    loaded_ = false;
    webkit_web_view_reload(window().web_view());
    return wait_loaded();
}

void PageHarness::click(int x, int y) {
    // The web view follows the pointer before it takes the press, as with a mouse.
    run_tool("xdotool", {"mousemove", std::to_string(x), std::to_string(y)});
    // The condition is never true, so this just turns the main loop for the full 100 ms.
    spin_until([] { return false; }, 100ms);
    run_tool("xdotool", {"click", "1"});
}

void PageHarness::press(const std::string& keys) { run_tool("xdotool", {"key", "--clearmodifiers", keys}); }

void PageHarness::type(const std::string& text) {
    run_tool("xdotool", {"type", "--clearmodifiers", "--delay", "10", text});
}

bool PageHarness::save_snapshot(const std::filesystem::path& file) {
    struct Pending {
        bool done = false;
        cairo_surface_t* surface = nullptr;
    } pending;
    // Only the visible region is drawn, so content scrolled out of view is not in the picture. A
    // failed snapshot leaves the surface null, which makes the result false.
    webkit_web_view_get_snapshot(
        window().web_view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            auto& p = *static_cast<Pending*>(data);
            p.surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
            p.done = true;
        },
        &pending);
    if (!spin_until([&] { return pending.done; }, 10s) || !pending.surface) return false;
    bool written = cairo_surface_write_to_png(pending.surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(pending.surface);
    return written;
}

std::string PageHarness::uri() const {
    const char* u = webkit_web_view_get_uri(app_.overlay()->web_view());
    // WebKit answers null when it has no address yet, and a std::string must not be built from
    // null.
    return u ? u : "";
}

json::Value PageHarness::run(const std::string& body) {
    struct Pending {
        bool done = false;
        std::string result;
        std::string error;
    } pending;
    // The inner function lets `body` use both return and await. "return 1 + 1" comes back as the
    // text "2", which is parsed into the number 2 below.
    std::string wrapped = "return JSON.stringify(await (async () => {" + body + "})());";
    webkit_web_view_call_async_javascript_function(
        window().web_view(), wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            auto& p = *static_cast<Pending*>(data);
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
            if (value) {
                if (jsc_value_is_string(value)) {
                    char* text = jsc_value_to_string(value);
                    p.result = text;
                    g_free(text);
                } else {
                    // JSON.stringify gives undefined, not a string, when `body` returns nothing;
                    // that becomes JSON null.
                    p.result = "null";
                }
                g_object_unref(value);
            } else {
                p.error = error->message;
                g_error_free(error);
            }
            p.done = true;
        },
        &pending);
    if (!spin_until([&] { return pending.done; }, 10s)) throw std::runtime_error("page script hung");
    if (!pending.error.empty()) throw std::runtime_error("page script failed: " + pending.error);
    return json::Value::parse(pending.result);
}

bool PageHarness::finish_setup(const std::string& changes) {
    // Object.assign lets later sources win, so `changes` can't switch onboarded off again.
    auto saved = run(R"JS(
        const s = await window.__MESHLO__.invoke("get_settings");
        Object.assign(s, )JS" +
                     changes + R"JS(, { onboarded: true });
        return (await window.__MESHLO__.invoke("update_settings", { next: s })).onboarded;)JS");
    // The page is loaded again only if the settings were stored.
    return saved == true && reload();
}

bool PageHarness::finish_setup(const std::filesystem::path& workspace, const std::filesystem::path& agent) {
    // dump() quotes and escapes the path, so the JSON text also serves as a script string: a"b
    // becomes "a\"b".
    auto approved = run("return await window.__MESHLO__.invoke('set_workspace_root', { path: " +
                        json::Value(workspace.string()).dump() + " }) !== null;");
    return approved == true && finish_setup(R"JS({ aiConnectionMode: "local_custom",
        aiConnectionBaseUrl: "http://127.0.0.1:9/v1", hermesPath: )JS" +
                                            json::Value(agent.string()).dump() + " }");
}

void write_tool_stand_ins(const std::filesystem::path& bin) {
    std::filesystem::create_directories(bin);
    for (const char* name : {"npx", "python", "python3", "uvx"}) {
        // A script with nothing after its first line exits with 0. The temporary stream closes at
        // the end of this statement, so the content is written before the file becomes executable.
        std::ofstream(bin / name) << "#!/bin/sh\n";
        std::filesystem::permissions(bin / name, std::filesystem::perms::owner_all);
    }
}

}  // namespace meshlo::test
