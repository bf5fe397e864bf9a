/*
 * Binds one global shortcut through the desktop portal over D-Bus and calls back when it is
 * pressed. The work is a chain of asynchronous calls sharing one Binding: Register, then
 * CreateSession, then BindShortcuts, each started from the answer to the one before. The last two
 * go through call_with_request; their results come as a Response signal, which on_response passes
 * to the step stored in `next`. The Binding has room for one awaited request, so the steps must
 * not overlap. The outcome is reported through finish, and presses arrive in on_activated.
 */
#include "framework/gtk/portal_shortcut.hpp"

#include <gio/gio.h>
#include <random>

#include "base/log.hpp"

namespace meshlo::framework::gtk {

namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* shortcuts_interface = "org.freedesktop.portal.GlobalShortcuts";

// One binding for the whole run: its session and the request under way.
struct Binding {
    PortalShortcut shortcut;
    std::function<void()> on_pressed;
    std::function<void(Result<>)> on_outcome;
    GDBusConnection* bus = nullptr;
    // Empty until CreateSession has answered; on_activated compares incoming signals with it.
    std::string session;
    std::string request;  // the Request object awaited
    // Zero while no Response is awaited.
    guint response_subscription = 0;
    // The step that takes the awaited Response, set anew for each request.
    void (*next)(Binding&, guint32 response, GVariant* results) = nullptr;
};

using Step = decltype(Binding::next);

// Letters and digits only, as the token becomes an element of a D-Bus object path.
std::string new_token() { return "meshlo" + std::to_string(std::random_device{}()); }

// Where the portal puts the Request object of a call made with `token`.
std::string request_path(GDBusConnection* bus, const std::string& token) {
    // The unique name loses its leading colon and its dots become underscores: for :1.42 and the
    // token meshlo7 the path ends in /request/1_42/meshlo7.
    std::string sender = g_dbus_connection_get_unique_name(bus) + 1;
    for (char& c : sender)
        if (c == '.') c = '_';
    return std::string(portal_path) + "/request/" + sender + "/" + token;
}

// Reports one outcome per binding: afterwards the callback is replaced by one that does nothing,
// which also releases what the first had captured.
void finish(Binding& b, Result<> outcome) {
    b.on_outcome(std::move(outcome));
    b.on_outcome = [](Result<>) {};
}

void on_response(GDBusConnection* bus, const char*, const char*, const char*, const char*, GVariant* params,
                 gpointer data) {
    auto& b = *static_cast<Binding*>(data);
    // A request is answered once. The subscription must be cleared before `next` runs, since that
    // step may start another request and store its new subscription in the same field.
    g_dbus_connection_signal_unsubscribe(bus, b.response_subscription);
    b.response_subscription = 0;
    constexpr guint32 other_failure = 2;
    guint32 response = other_failure;
    GVariant* results = nullptr;
    // A signal body of another type becomes a failed answer with an empty dictionary, so a step
    // can look things up in `results` without a null check. The step only borrows it.
    if (g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})")))
        g_variant_get(params, "(u@a{sv})", &response, &results);
    else
        results = g_variant_ref_sink(g_variant_new("a{sv}", nullptr));
    b.next(b, response, results);
    g_variant_unref(results);
}

void listen_for_response(Binding& b, const std::string& path) {
    b.request = path;
    if (b.response_subscription) g_dbus_connection_signal_unsubscribe(b.bus, b.response_subscription);
    b.response_subscription =
        g_dbus_connection_signal_subscribe(b.bus, portal_name, "org.freedesktop.portal.Request", "Response",
                                           path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response, &b, nullptr);
}

// Handles the direct reply to the method call, which brings just the path of the Request object.
// An error here means no Response is to be expected, so the subscription is dropped and the
// binding ends with a failure.
void on_request_made(GObject* bus, GAsyncResult* result, gpointer data) {
    auto& b = *static_cast<Binding*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (!reply) {
        g_dbus_connection_signal_unsubscribe(b.bus, b.response_subscription);
        b.response_subscription = 0;
        finish(b, fail(std::string("the desktop portal offers no global shortcuts: ") + error->message));
        g_error_free(error);
        return;
    }
    const char* handle = nullptr;
    // The handle is borrowed from `reply`, which may be released only after it has been compared
    // and copied.
    g_variant_get(reply, "(&o)", &handle);
    // Older portals may choose the path themselves.
    if (b.request != handle) listen_for_response(b, handle);
    g_variant_unref(reply);
}

// Calls a portal method that answers through a Request object. The Response is listened
// for before the call, as the portal may send it before the call returns.
void call_with_request(Binding& b, const char* method, GVariant* (*args)(Binding&, const std::string& token),
                       Step next) {
    // The same token goes into the expected path and, through `args`, into the call's options; if
    // they differed, the subscription would wait on the wrong path.
    std::string token = new_token();
    b.next = next;
    listen_for_response(b, request_path(b.bus, token));
    // The default timeout covers only the direct reply. Nothing here limits the wait for the
    // Response, which can depend on the user answering a dialog.
    g_dbus_connection_call(b.bus, portal_name, portal_path, shortcuts_interface, method, args(b, token),
                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_request_made, &b);
}

// Returns a floating value, which the g_variant_new call around it takes over. The session token
// is left out unless a session is being created.
GVariant* options_with_token(const std::string& token, const char* session_token = nullptr) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    if (session_token)
        g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(session_token));
    return g_variant_builder_end(&options);
}

void on_activated(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
                  gpointer data) {
    auto& b = *static_cast<Binding*>(data);
    // The type is checked first because g_variant_get requires a value that fits its format.
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(osta{sv})"))) return;
    const char* session = nullptr;
    const char* id = nullptr;
    g_variant_get(params, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
    // Activations of another session or another shortcut id are ignored.
    if (b.session == session && b.shortcut.id == id) b.on_pressed();
}

// The trigger the desktop gave our shortcut, empty when it gave none.
std::string bound_trigger(const Binding& b, GVariant* results) {
    // Null when the key is missing or its value has another type; both count as no keys bound.
    GVariant* shortcuts = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
    if (!shortcuts) return {};
    std::string trigger;
    GVariantIter iter;
    g_variant_iter_init(&iter, shortcuts);
    const char* id = nullptr;
    GVariant* properties = nullptr;
    // `id` is borrowed, but `properties` is a new reference on each pass and must be released; the
    // trigger text is copied before that.
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
        const char* text = nullptr;
        if (b.shortcut.id == id && g_variant_lookup(properties, "trigger_description", "&s", &text)) trigger = text;
        g_variant_unref(properties);
    }
    g_variant_unref(shortcuts);
    return trigger;
}

// A response of 0 is not enough for success: the desktop may accept the request and still assign
// no keys, so a trigger description is required as well.
void on_bound(Binding& b, guint32 response, GVariant* results) {
    if (response != 0)
        return finish(b,
                      fail("the desktop did not bind the shortcut (portal response " + std::to_string(response) + ")"));
    std::string trigger = bound_trigger(b, results);
    if (trigger.empty()) return finish(b, fail("the desktop bound no keys to the shortcut"));
    log::app().info("global shortcut bound through the desktop portal: {}", trigger);
    finish(b, {});
}

GVariant* bind_args(Binding& b, const std::string& token) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(b.shortcut.description.c_str()));
    // Only a wish: the desktop may assign other keys, which is why on_bound logs the trigger it
    // reports.
    g_variant_builder_add(&properties, "{sv}", "preferred_trigger", g_variant_new_string(b.shortcut.trigger.c_str()));
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&shortcuts, "(s@a{sv})", b.shortcut.id.c_str(), g_variant_builder_end(&properties));
    return g_variant_new("(o@a(sa{sv})s@a{sv})", b.session.c_str(), g_variant_builder_end(&shortcuts), "",
                         options_with_token(token));
}

void on_session(Binding& b, guint32 response, GVariant* results) {
    // The handle is a string by the interface's description; some portals send an object path.
    GVariant* handle = g_variant_lookup_value(results, "session_handle", nullptr);
    bool usable = handle && (g_variant_is_of_type(handle, G_VARIANT_TYPE_STRING) ||
                             g_variant_is_of_type(handle, G_VARIANT_TYPE_OBJECT_PATH));
    // g_variant_get_string reads both accepted types; the text is copied before the handle is
    // released.
    if (usable) b.session = g_variant_get_string(handle, nullptr);
    if (handle) g_variant_unref(handle);
    // The path is checked because bind_args packs the session as an object path, and GLib requires
    // a valid one there.
    if (response != 0 || !usable || !g_variant_is_object_path(b.session.c_str()))
        return finish(b, fail("the desktop portal opened no shortcut session (portal response " +
                              std::to_string(response) + ")"));
    // The session is compared on arrival: a match on arg0 takes strings only, not object paths.
    g_dbus_connection_signal_subscribe(b.bus, portal_name, shortcuts_interface, "Activated", portal_path, nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, on_activated, &b, nullptr);
    // Comes after the Activated subscription, so a press right after binding is not missed.
    call_with_request(b, "BindShortcuts", bind_args, on_bound);
}

// Uses two tokens, one naming the Request object and one the session.
GVariant* session_args(Binding&, const std::string& token) {
    return g_variant_new("(@a{sv})", options_with_token(token, new_token().c_str()));
}

// Newer portals learn a host program's id only this way; older ones lack the call.
void on_registered(GObject* bus, GAsyncResult* result, gpointer data) {
    // An error is dropped on purpose: the session is requested whether or not registration worked.
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
    if (reply) g_variant_unref(reply);
    call_with_request(*static_cast<Binding*>(data), "CreateSession", session_args, on_session);
}

}  // namespace

// Waits only for the bus connection. Without a bus, `on_outcome` runs before this returns;
// otherwise both callbacks run later from the main context that was the calling thread's default,
// so that context must be kept running.
void bind_portal_shortcut(PortalShortcut shortcut, std::function<void()> on_pressed,
                          std::function<void(Result<>)> on_outcome) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        on_outcome(fail(std::string("no session bus to reach the desktop portal: ") + error->message));
        g_error_free(error);
        return;
    }
    // Lives as long as the session it opens: the whole run.
    auto* b = new Binding;
    b->shortcut = std::move(shortcut);
    b->on_pressed = std::move(on_pressed);
    b->on_outcome = std::move(on_outcome);
    b->bus = bus;
    g_dbus_connection_call(bus, portal_name, portal_path, "org.freedesktop.host.portal.Registry", "Register",
                           g_variant_new("(s@a{sv})", b->shortcut.app_id.c_str(), g_variant_new("a{sv}", nullptr)),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_registered, b);
}

}  // namespace meshlo::framework::gtk
