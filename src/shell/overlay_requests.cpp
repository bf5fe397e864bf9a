#include "shell/overlay_requests.hpp"

#include <glib.h>
#include <utility>

#include "framework/gtk/single_instance.hpp"
#include "shell/page_events.hpp"

namespace meshlo::shell {

namespace {

bool next_request_is_the_start = false;

// How long after the main loop starts a request can still be the one the bus started us for.
constexpr guint start_request_window_s = 5;

bool is_the_start() { return std::exchange(next_request_is_the_start, false); }

// The settings dialog on one of its tabs, over the shown overlay.
void open_dialog(App& app, const std::string& event) {
    show_overlay_window(app);
    emit_when_listened(app, event);
}

void show_or_toggle(App& app, Arrival arrival) {
    arrival == Arrival::as_the_start ? show_overlay_window(app) : toggle_overlay_window(app);
}

// The caller (D-Bus, the tray's menu) gets its answer first: the program ends from the main
// loop once the request's handler has returned and its reply has gone out.
void quit_after_answering(App& app, Arrival) {
    g_idle_add(
        [](gpointer data) {
            framework::gtk::flush_session_bus();
            static_cast<App*>(data)->exit(0);
            return G_SOURCE_REMOVE;
        },
        &app);
}

}  // namespace

const std::vector<OverlayRequest>& overlay_requests() {
    static const std::vector<OverlayRequest> requests = {
        {"toggle", "Show / Hide", "show-hide", show_or_toggle},
        {"settings", "Settings", "settings", [](App& app, Arrival) { open_dialog(app, "ui://open-settings"); }},
        {"updates", "Check for updates", "check-for-updates",
         [](App& app, Arrival) { open_dialog(app, "ui://open-updates"); }},
        {"quit", "Quit", "quit", quit_after_answering},
    };
    return requests;
}

std::vector<std::string> action_names() {
    std::vector<std::string> names;
    for (const auto& r : overlay_requests()) names.push_back(r.action);
    return names;
}

void show_overlay_window(App& app) {
    Window* overlay = app.window("overlay");
    if (!overlay) return;
    overlay->show();
    overlay->focus();
}

void toggle_overlay_window(App& app) {
    Window* overlay = app.window("overlay");
    if (!overlay) return;
    if (overlay->is_visible())
        overlay->hide();
    else
        show_overlay_window(app);
}

void on_tray_menu_event(App& app, const std::string& item_id) {
    for (const auto& r : overlay_requests())
        if (r.tray_id == item_id) return r.run(app, Arrival::later);
}

void on_application_action(App& app, const std::string& action) {
    Arrival arrival = is_the_start() ? Arrival::as_the_start : Arrival::later;
    for (const auto& r : overlay_requests())
        if (r.action == action) return r.run(app, arrival);
}

void on_application_activate(App& app) {
    if (!is_the_start()) toggle_overlay_window(app);
}

void take_next_request_as_the_start() {
    next_request_is_the_start = true;
    // The bus hands its request over as soon as the main loop runs; one that comes after this
    // was sent by the user (the mark may have been inherited from a launcher the bus started).
    g_timeout_add_seconds(
        start_request_window_s,
        [](gpointer) {
            next_request_is_the_start = false;
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

}  // namespace meshlo::shell
