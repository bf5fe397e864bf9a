/*
 * Registers a GApplication under the given id and keeps it in one global, through which the later
 * functions reach the session bus. The claim has to come first: until it has run, the global is
 * null and the functions that ask about the id return at once with false or nothing. A remote
 * registration passes its activation on and reports the handover. The restart functions bypass
 * GApplication and ask the bus daemon directly who owns the id, in blocking calls.
 */
#include "framework/gtk/single_instance.hpp"

#include <gio/gio.h>

#include "base/log.hpp"

namespace meshlo::framework::gtk {

namespace {

GApplication* application = nullptr;  // held for the whole run: it owns the id on the bus

void on_activate(GApplication*, gpointer requests) { static_cast<InstanceRequests*>(requests)->on_activate(); }

void on_action(GSimpleAction* action, GVariant*, gpointer requests) {
    static_cast<InstanceRequests*>(requests)->on_action(g_action_get_name(G_ACTION(action)));
}

// Null before the claim, and also when the application registered without a session bus. Check it
// before calling id() or call_bus(), which do not check for themselves.
GDBusConnection* bus() { return application ? g_application_get_dbus_connection(application) : nullptr; }

const char* id() { return g_application_get_application_id(application); }

// A call to the bus itself about our id; null without a bus or on failure.
GVariant* call_bus(const char* method, GVariant* args, const char* reply_type) {
    // Blocks for up to 5000 ms. The call consumes the floating `args`, and a reply of another type
    // than `reply_type` counts as a failure. The caller must unref a reply it gets.
    return g_dbus_connection_call_sync(bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       method, args, G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                       nullptr);
}

}  // namespace

Instance claim_single_instance(const std::string& id, InstanceRequests requests) {
    application = g_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    auto* handlers = new InstanceRequests(std::move(requests));
    g_signal_connect(application, "activate", G_CALLBACK(on_activate), handlers);
    // Handlers and actions are in place before the registration puts the id on the bus, so a
    // request that follows finds them.
    for (const auto& name : handlers->actions) {
        GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
        g_signal_connect(action, "activate", G_CALLBACK(on_action), handlers);
        g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action));
        g_object_unref(action);
    }
    GError* error = nullptr;
    if (!g_application_register(application, nullptr, &error)) {
        log::app().warn("cannot tell whether {} already runs, starting anyway: {}", id, error->message);
        g_error_free(error);
        return Instance::first;
    }
    if (!g_application_get_is_remote(application)) return Instance::first;
    g_application_activate(application);  // a message to the running instance
    // The activation is only queued until now. The caller is about to exit, and without the flush
    // the message could be lost with the process.
    g_dbus_connection_flush_sync(g_application_get_dbus_connection(application), nullptr, nullptr);
    return Instance::handed_over;
}

bool take_bus_activation_mark() {
    bool marked = g_getenv("DBUS_STARTER_BUS_TYPE") != nullptr;
    g_unsetenv("DBUS_STARTER_BUS_TYPE");
    g_unsetenv("DBUS_STARTER_ADDRESS");
    return marked;
}

void flush_session_bus() {
    if (bus()) g_dbus_connection_flush_sync(bus(), nullptr, nullptr);
}

void release_instance_id() {
    if (!bus()) return;
    // The bus's result code is dropped. Ask instance_id_held_here() or instance_id_owner_pid() to
    // learn who holds the id afterwards.
    if (GVariant* reply = call_bus("ReleaseName", g_variant_new("(s)", id()), "(u)")) g_variant_unref(reply);
}

bool instance_id_held_here() {
    if (!bus()) return false;
    GVariant* reply = call_bus("GetNameOwner", g_variant_new("(s)", id()), "(s)");
    if (!reply) return false;
    const char* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    // `owner` points into `reply`, so the comparison must come before the unref.
    bool here = g_strcmp0(owner, g_dbus_connection_get_unique_name(bus())) == 0;
    g_variant_unref(reply);
    return here;
}

std::optional<int> instance_id_owner_pid() {
    if (!bus()) return std::nullopt;
    GVariant* reply = call_bus("GetConnectionUnixProcessID", g_variant_new("(s)", id()), "(u)");
    if (!reply) return std::nullopt;  // NameHasNoOwner
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return static_cast<int>(pid);
}

bool reclaim_instance_id() {
    constexpr guint32 do_not_queue = 4;
    constexpr guint32 primary_owner = 1, already_owner = 4;
    if (!bus()) return false;
    GVariant* reply = call_bus("RequestName", g_variant_new("(su)", id(), do_not_queue), "(u)");
    if (!reply) return false;
    guint32 outcome = 0;
    g_variant_get(reply, "(u)", &outcome);
    g_variant_unref(reply);
    // Without queueing, an id held by another process gives 3, hence false; a free id gives 1, and
    // one we still hold gives 4.
    return outcome == primary_owner || outcome == already_owner;
}

}  // namespace meshlo::framework::gtk
