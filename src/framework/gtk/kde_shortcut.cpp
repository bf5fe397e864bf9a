/*
 * Binds a shortcut through a chain of asynchronous D-Bus calls to KDE's service: doRegister,
 * setShortcut twice, getComponent, and then a subscription to the component's press signal. Each
 * callback checks the reply to the previous call before it sends the next one, so the order is
 * fixed and a failure ends the chain with its error. One heap-allocated Binding travels through
 * all of them as user data and must outlive the calls and the subscription. The presence check is
 * separate and uses blocking calls to the bus itself.
 */
#include "framework/gtk/kde_shortcut.hpp"

#include <gio/gio.h>

#include "framework/gtk/current_desktop.hpp"

namespace meshlo::framework::gtk {

namespace {

constexpr const char* service = "org.kde.kglobalaccel";
constexpr const char* service_path = "/kglobalaccel";
constexpr const char* service_interface = "org.kde.KGlobalAccel";
constexpr const char* component_interface = "org.kde.kglobalaccel.Component";

// setShortcut's flags.
constexpr guint32 is_default = 1, set_present = 2;

struct Binding {
    KdeShortcut shortcut;
    std::function<void()> on_pressed;
    std::function<void(Result<>)> on_outcome;
    GDBusConnection* bus = nullptr;
};

// The action as kglobalaccel names it: component, action, and their labels.
GVariant* action_id(const KdeShortcut& s) {
    const gchar* id[] = {s.component.c_str(), s.action.c_str(), s.component_label.c_str(), s.action_label.c_str()};
    return g_variant_new_strv(id, 4);
}

// The keys travel as an array with the default as its one element. g_variant_new consumes the
// builder, so it needs no clearing.
GVariant* set_shortcut_args(const KdeShortcut& s, guint32 flags) {
    GVariantBuilder keys;
    g_variant_builder_init(&keys, G_VARIANT_TYPE("ai"));
    g_variant_builder_add(&keys, "i", s.default_keys);
    return g_variant_new("(@asaiu)", action_id(s), &keys, flags);
}

// Swaps in an empty handler after the report, so a second call could not reach the caller's
// handler again.
void finish(Binding& b, Result<> outcome) {
    b.on_outcome(std::move(outcome));
    b.on_outcome = [](Result<>) {};
}

// The reply of a call to the service, or the failure already reported.
GVariant* reply_of(Binding& b, GObject* bus, GAsyncResult* result, const char* what) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (!reply) {
        finish(b, fail(std::string("KDE's shortcut service refused to ") + what + ": " + error->message));
        g_error_free(error);
    }
    return reply;
}

// `next` receives `b` by address, so the Binding must still exist when the answer comes, up to 10
// s later. GDBus turns a reply that is not of `reply_type` into an error, so the callbacks can
// unpack replies without checking their type.
void call(Binding& b, const char* method, GVariant* args, const char* reply_type, GAsyncReadyCallback next) {
    g_dbus_connection_call(b.bus, service, service_path, service_interface, method, args, G_VARIANT_TYPE(reply_type),
                           G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, next, &b);
}

void on_pressed_signal(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
                       gpointer data) {
    auto& b = *static_cast<Binding*>(data);
    const char* component = nullptr;
    const char* action = nullptr;
    gint64 time = 0;
    g_variant_get(params, "(&s&sx)", &component, &action, &time);
    // The component's object may signal other actions too, so both names must match.
    if (b.shortcut.component == component && b.shortcut.action == action) b.on_pressed();
}

void on_component(GObject* bus, GAsyncResult* result, gpointer data) {
    auto& b = *static_cast<Binding*>(data);
    GVariant* reply = reply_of(b, bus, result, "name our component");
    if (!reply) return;
    const char* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    // Subscribes before success is reported, so that no press after the report is missed. `path`
    // points into the reply, which is therefore released only afterwards.
    g_dbus_connection_signal_subscribe(b.bus, service, component_interface, "globalShortcutPressed", path, nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, on_pressed_signal, &b, nullptr);
    g_variant_unref(reply);
    finish(b, {});
}

// The keys in force: the default, or what the user set in the desktop's settings.
void on_active_keys(GObject* bus, GAsyncResult* result, gpointer data) {
    auto& b = *static_cast<Binding*>(data);
    GVariant* reply = reply_of(b, bus, result, "bind the shortcut");
    if (!reply) return;
    GVariant* keys = g_variant_get_child_value(reply, 0);
    bool bound = false;
    for (gsize i = 0; i < g_variant_n_children(keys); ++i) {
        gint32 key = 0;
        g_variant_get_child(keys, i, "i", &key);
        // A key code of 0 stands for no key. A reply of [0] or an empty list leaves `bound` false,
        // while [0x10000048], Meta with H, sets it.
        bound = bound || key != 0;
    }
    g_variant_unref(keys);
    g_variant_unref(reply);
    if (!bound)
        return finish(b, fail("KDE's shortcut service bound no keys to it (another shortcut holds them, or the user "
                              "removed them in the system settings)"));
    call(b, "getComponent", g_variant_new("(s)", b.shortcut.component.c_str()), "(o)", on_component);
}

// Once the step `what` has been answered, sets the shortcut with `flags` and goes on to `next`.
void set_shortcut_after(GObject* bus, GAsyncResult* result, gpointer data, const char* what, guint32 flags,
                        GAsyncReadyCallback next) {
    auto& b = *static_cast<Binding*>(data);
    GVariant* reply = reply_of(b, bus, result, what);
    if (!reply) return;
    g_variant_unref(reply);
    call(b, "setShortcut", set_shortcut_args(b.shortcut, flags), "(ai)", next);
}

void on_default_set(GObject* bus, GAsyncResult* result, gpointer data) {
    set_shortcut_after(bus, result, data, "take the default keys", set_present, on_active_keys);
}

void on_registered(GObject* bus, GAsyncResult* result, gpointer data) {
    set_shortcut_after(bus, result, data, "register the shortcut", is_default, on_default_set);
}

// Blocks for up to 5 s and gives null on any error, which both callers take as a no. The caller
// owns the reply.
GVariant* ask_bus(GDBusConnection* bus, const char* method, GVariant* args, const char* reply_type) {
    return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       method, args, G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                       nullptr);
}

bool name_owned(GDBusConnection* bus) {
    GVariant* reply = ask_bus(bus, "NameHasOwner", g_variant_new("(s)", service), "(b)");
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

bool name_activatable(GDBusConnection* bus) {
    GVariant* reply = ask_bus(bus, "ListActivatableNames", nullptr, "(as)");
    if (!reply) return false;
    const gchar** names = nullptr;
    g_variant_get(reply, "(^a&s)", &names);
    // The strings belong to the reply and only the array is ours: hence the search before the
    // unref, and g_free rather than g_strfreev.
    bool found = names && g_strv_contains(names, service);
    g_free(static_cast<gpointer>(names));
    g_variant_unref(reply);
    return found;
}

}  // namespace

bool kde_shortcut_service_present() {
    if (!current_desktop_is("KDE")) return false;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    // An activatable name is enough, because the first method call makes the bus start the
    // service.
    bool present = name_owned(bus) || name_activatable(bus);
    g_object_unref(bus);
    return present;
}

void bind_kde_shortcut(KdeShortcut shortcut, std::function<void()> on_pressed,
                       std::function<void(Result<>)> on_outcome) {
    // One binding for the whole run.
    auto* b = new Binding{std::move(shortcut), std::move(on_pressed), std::move(on_outcome), nullptr};
    GError* error = nullptr;
    b->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    // Without a bus the failure is reported before this function returns, not from the main loop.
    if (!b->bus) {
        finish(*b, fail(std::string("no session bus for KDE's shortcut service: ") + error->message));
        g_error_free(error);
        return;
    }
    call(*b, "doRegister", g_variant_new("(@as)", action_id(b->shortcut)), "()", on_registered);
}

}  // namespace meshlo::framework::gtk
