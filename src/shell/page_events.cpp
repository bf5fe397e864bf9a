#include "shell/page_events.hpp"

#include <glib.h>

#include <list>

namespace meshlo::shell {

namespace {

struct PendingEvent {
    App* app;
    std::string event;
    std::string payload_json;
    gint64 given_up_at_us;
};

constexpr gint64 wait_for_listener_us = gint64{60} * G_USEC_PER_SEC;
constexpr guint poll_interval_ms = 50;

// In the order they were sent: an event that waited is delivered before a later one, so the
// page ends on the last request made (Settings, then Check for updates, opens the updates tab).
std::list<PendingEvent> pending;
guint poll_source = 0;

void deliver_what_is_listened() {
    const gint64 now = g_get_monotonic_time();
    for (auto it = pending.begin(); it != pending.end();) {
        if (it->app->has_listener(it->event)) {
            PendingEvent ready = std::move(*it);
            it = pending.erase(it);
            ready.app->emit(ready.event, ready.payload_json);
        } else if (now >= it->given_up_at_us) {
            it = pending.erase(it);
        } else {
            ++it;
        }
    }
}

gboolean poll_pending(gpointer) {
    deliver_what_is_listened();
    if (!pending.empty()) return G_SOURCE_CONTINUE;
    poll_source = 0;
    return G_SOURCE_REMOVE;
}

}  // namespace

void emit_when_listened(App& app, const std::string& event, const std::string& payload_json) {
    pending.push_back({&app, event, payload_json, g_get_monotonic_time() + wait_for_listener_us});
    deliver_what_is_listened();
    if (!pending.empty() && poll_source == 0) poll_source = g_timeout_add(poll_interval_ms, poll_pending, nullptr);
}

}  // namespace meshlo::shell
