/*
 * Hides a window whose web process has ended, reloads its page and shows the window again once the
 * load finishes. Both signal handlers share one Recovery record: on_terminated notes whether the
 * window was visible, and on_load_changed acts on that note and clears it. An end too soon after
 * the previous one leads to `quit` in place of a reload.
 */
#include "framework/gtk/page_recovery.hpp"

#include <chrono>
#include <optional>

#include "base/log.hpp"

namespace meshlo::framework::gtk {

namespace {

using Clock = std::chrono::steady_clock;

// An end this soon after the last one is taken as a page that cannot run at all.
constexpr auto again_at_once = std::chrono::seconds(10);

struct Recovery {
    Window& window;
    std::function<void()> quit;
    // Empty until the first end, which therefore leads to a reload.
    std::optional<Clock::time_point> last_end;
    // Stays set if the process ends again before the reload finishes, when the window is already
    // hidden and is_visible() alone would lose the wish to show it.
    bool show_when_loaded = false;
};

const char* reason_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            return "it crashed or was killed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return "it ran out of memory";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            return "it was ended on purpose";
    }
    return "for an unknown reason";
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto& recovery = *static_cast<Recovery*>(data);
    auto now = Clock::now();
    // Measured from the previous end, not the first: with ends at 0 s, 12 s and 20 s, the second
    // reloads and the third, 8 s later, quits.
    bool again = recovery.last_end && now - *recovery.last_end < again_at_once;
    recovery.last_end = now;
    // Asked before the window is hidden, which would answer it.
    recovery.show_when_loaded = recovery.show_when_loaded || recovery.window.is_visible();
    recovery.window.hide();
    if (again) {
        log::app().error(
            "the overlay's page ended again at once ({}); Harlix Meshlo quits rather than leave a "
            "dead window on the desktop: start it again, and if this repeats, report it",
            reason_text(reason));
        // Not inside WebKit's own signal.
        g_idle_add(
            [](gpointer r) {
                static_cast<Recovery*>(r)->quit();
                return G_SOURCE_REMOVE;
            },
            &recovery);
        return;
    }
    log::app().error("the overlay's page ended ({}); loading it again", reason_text(reason));
    webkit_web_view_reload(view);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto& recovery = *static_cast<Recovery*>(data);
    // An ordinary load leaves the window's visibility alone.
    if (event != WEBKIT_LOAD_FINISHED || !recovery.show_when_loaded) return;
    recovery.show_when_loaded = false;
    recovery.window.show();
    recovery.window.focus();
}

}  // namespace

void recover_from_ended_web_process(Window& window, WebKitWebView* view, std::function<void()> quit) {
    // Owned by the view: it goes when the view goes.
    auto* recovery = new Recovery{.window = window, .quit = std::move(quit), .last_end = {}, .show_when_loaded = false};
    g_object_set_data_full(G_OBJECT(view), "meshlo-page-recovery", recovery,
                           [](gpointer r) { delete static_cast<Recovery*>(r); });
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), recovery);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), recovery);
}

}  // namespace meshlo::framework::gtk
