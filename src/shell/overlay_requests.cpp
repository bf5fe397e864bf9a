#include "shell/overlay_requests.hpp"

#include <glib.h>
#include <utility>

namespace meshlo::shell {

namespace {

bool next_request_is_the_start = false;

bool is_the_start() { return std::exchange(next_request_is_the_start, false); }

struct PendingEvent {
    App& app;
    std::string event;
    int tries_left;
};

gboolean emit_once_listened(gpointer data) {
    auto& pending = *static_cast<PendingEvent*>(data);
    if (pending.app.has_listener(pending.event)) {
        pending.app.emit(pending.event, std::string("null"));
        return G_SOURCE_REMOVE;
    }
    return --pending.tries_left > 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

// A page that is still loading subscribes a little later: the event waits for it, up to a minute.
void emit_when_listened(App& app, const std::string& event) {
    if (app.has_listener(event)) return app.emit(event, std::string("null"));
    g_timeout_add_full(G_PRIORITY_DEFAULT, 50, emit_once_listened, new PendingEvent{app, event, 1200},
                       [](gpointer data) { delete static_cast<PendingEvent*>(data); });
}

// The settings dialog on one of its tabs, over the shown overlay.
void open_dialog(App& app, const std::string& event) {
    show_overlay_window(app);
    emit_when_listened(app, event);
}

}  // namespace

const std::vector<OverlayRequest>& overlay_requests() {
    static const std::vector<OverlayRequest> requests = {
        {"toggle", "Show / Hide", "show-hide"},
        {"settings", "Settings", "settings"},
        {"updates", "Check for updates", "check-for-updates"},
        {"quit", "Quit", "quit"},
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
        if (r.tray_id == item_id) return on_application_action(app, r.action);
}

void on_application_action(App& app, const std::string& action) {
    bool start = is_the_start();
    if (action == "quit")
        app.exit(0);
    else if (action == "show-hide")
        start ? show_overlay_window(app) : toggle_overlay_window(app);
    else if (action == "settings")
        open_dialog(app, "ui://open-settings");
    else if (action == "check-for-updates")
        open_dialog(app, "ui://open-updates");
}

void on_application_activate(App& app) {
    if (!is_the_start()) toggle_overlay_window(app);
}

void take_next_request_as_the_start() { next_request_is_the_start = true; }

}  // namespace meshlo::shell
