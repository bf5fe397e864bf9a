#include "shell/page_events.hpp"

#include <glib.h>

namespace meshlo::shell {

namespace {

struct PendingEvent {
    App& app;
    std::string event;
    std::string payload_json;
    int tries_left;
};

gboolean emit_once_listened(gpointer data) {
    auto& pending = *static_cast<PendingEvent*>(data);
    if (pending.app.has_listener(pending.event)) {
        pending.app.emit(pending.event, pending.payload_json);
        return G_SOURCE_REMOVE;
    }
    return --pending.tries_left > 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

}  // namespace

void emit_when_listened(App& app, const std::string& event, const std::string& payload_json) {
    if (app.has_listener(event)) return app.emit(event, payload_json);
    g_timeout_add_full(G_PRIORITY_DEFAULT, 50, emit_once_listened, new PendingEvent{app, event, payload_json, 1200},
                       [](gpointer data) { delete static_cast<PendingEvent*>(data); });
}

}  // namespace meshlo::shell
