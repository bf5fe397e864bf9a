#include "shell/page_harness.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "base/tasks.hpp"
#include "commands/startup.hpp"
#include "framework/core/assets.hpp"
#include "shell/desktop_session.hpp"

namespace meshlo::test {

namespace {

void init_toolkit_once() {
    static bool done = [] {
        ensure_private_session();
        // The start-up tasks some tests run look for agent updates on the internet; a dead
        // local proxy keeps every such request on this machine.
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "ALL_PROXY"})
            ::setenv(name, "http://127.0.0.1:9", 1);
        // Settings and runtime records of this process stay apart from other tests'.
        static const TempHome home;
        static const ScopedEnv isolated = home.apply();
        if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("no X display for the page tests");
        return true;
    }();
    (void)done;
}

}  // namespace

PageHarness::PageHarness(std::map<std::string, std::pair<std::string, std::string>> files) : files_(std::move(files)) {
    init_toolkit_once();
    source_ = desktop::PageSource{
        .find_asset = [this](std::string_view path) -> std::optional<assets::Asset> {
            auto it = files_.find(std::string(path));
            if (it == files_.end()) return std::nullopt;
            return assets::Asset{it->second.second, it->second.first};
        },
        .is_html = assets::is_html,
        .security_policy = assets::security_policy(),
        .open_url = [this](const std::string& url) { opened_.push_back(url); },
    };
    open_window();
}

PageHarness::PageHarness(desktop::PageSource source) : source_(std::move(source)) {
    init_toolkit_once();
    source_.open_url = [this](const std::string& url) { opened_.push_back(url); };
    open_window();
}

PageHarness::~PageHarness() {
    // Commands the page sent may still be running on the lane or the pool, and they use the
    // App: it must outlive them. Window commands among them finish only on the GTK loop.
    std::atomic<bool> idle = false;
    std::thread waiter([&] {
        tasks::wait_idle();
        idle = true;
    });
    while (!idle) {
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waiter.join();
}

PageHarness PageHarness::shipped_front_end() { return PageHarness(desktop::embedded_front_end()); }

void PageHarness::open_window() {
    if (auto ok = startup::manage_states(app_); !ok) throw std::runtime_error(ok.error().chain());
    app_.attach_window(std::make_unique<desktop::OverlayWindow>(app_, *app_config().window("overlay"), source_));
    g_signal_connect(window().web_view(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         if (event == WEBKIT_LOAD_FINISHED) static_cast<PageHarness*>(self)->loaded_ = true;
                     }),
                     this);
}

bool PageHarness::wait_loaded() {
    return spin_until([this] { return loaded_; }, 20s);
}

bool PageHarness::reload() {
    loaded_ = false;
    webkit_web_view_reload(window().web_view());
    return wait_loaded();
}

void PageHarness::click(int x, int y) {
    // The web view follows the pointer before it takes the press, as with a mouse.
    run_tool("xdotool", {"mousemove", std::to_string(x), std::to_string(y)});
    spin_until([] { return false; }, 100ms);
    run_tool("xdotool", {"click", "1"});
}

void PageHarness::press(const std::string& keys) { run_tool("xdotool", {"key", "--clearmodifiers", keys}); }

bool PageHarness::save_snapshot(const std::filesystem::path& file) {
    struct Pending {
        bool done = false;
        cairo_surface_t* surface = nullptr;
    } pending;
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
    return u ? u : "";
}

json::Value PageHarness::run(const std::string& body) {
    struct Pending {
        bool done = false;
        std::string result;
        std::string error;
    } pending;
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

}  // namespace meshlo::test
