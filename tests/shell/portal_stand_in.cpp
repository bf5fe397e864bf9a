/*
 * Plays the desktop's side of the portal for the program under test. Method calls arrive in
 * on_method, which stores what they carried and returns a request path; the outcome follows as a
 * Response signal sent from an idle callback. CreateSession has to come before BindShortcuts,
 * which checks the stored session, and press() addresses its signals with the owner, session and
 * shortcut id those two calls left behind. Handlers and idle callbacks need a running main
 * context, so a test has to spin while it waits.
 */
#include "shell/portal_stand_in.hpp"

#include "shell/desktop_session.hpp"

namespace meshlo::test {

namespace {

constexpr const char* portal_path = "/org/freedesktop/portal/desktop";

// The constructor picks the interfaces by position: GlobalShortcuts is 0 and Registry is 1. GDBus
// checks incoming arguments against these signatures, so on_method can unpack them without testing
// their types.
constexpr const char* portal_xml = R"XML(
<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/><arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.host.portal.Registry">
    <method name="Register"><arg type="s" name="app_id" direction="in"/><arg type="a{sv}" name="options" direction="in"/></method>
  </interface>
</node>)XML";

// The part of an object path the portal makes of a caller's unique name.
std::string sender_part(const char* sender) {
    // Skips the leading colon of a unique name: ":1.42" becomes "1_42", since an object path
    // allows neither colons nor dots.
    std::string part = sender + 1;
    for (char& c : part)
        if (c == '.') c = '_';
    return part;
}

// The looked-up pointer borrows from `options`; returning a string copies it, so the result
// outlives the variant. A key that is missing or not a string gives an empty text.
std::string option_text(GVariant* options, const char* key) {
    const char* value = nullptr;
    return g_variant_lookup(options, key, "&s", &value) ? value : "";
}

// Carries one Response from the method call to the idle callback. The destination is a copy
// because the caller's string need not outlive the call, and `results` is a reference that
// send_response releases.
struct PendingResponse {
    GDBusConnection* bus;
    std::string destination;
    std::string path;
    guint32 response;
    GVariant* results;
};

gboolean send_response(gpointer data) {
    auto* p = static_cast<PendingResponse*>(data);
    g_dbus_connection_emit_signal(p->bus, p->destination.c_str(), p->path.c_str(), "org.freedesktop.portal.Request",
                                  "Response", g_variant_new("(u@a{sv})", p->response, p->results), nullptr);
    // The signal's tuple took a reference of its own, so this drops the one answer_with_request
    // acquired.
    g_variant_unref(p->results);
    delete p;
    return G_SOURCE_REMOVE;
}

}  // namespace

PortalStandIn::PortalStandIn(PortalAnswer answer) : answer_(answer) {
    bus_ = connect_to_private_session();
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(portal_xml, nullptr);
    // One table serves both interfaces, as on_method tells calls apart by method name alone. There
    // is no setter because the only property is read-only.
    static const GDBusInterfaceVTable vtable = {on_method, on_get_property, nullptr, {}};
    portal_object_ =
        g_dbus_connection_register_object(bus_, portal_path, node->interfaces[0], &vtable, this, nullptr, nullptr);
    registry_object_ =
        g_dbus_connection_register_object(bus_, portal_path, node->interfaces[1], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    // The name is claimed last, so a program that sees it on the bus finds both objects in place.
    owner_id_ = own_bus_name(bus_, "org.freedesktop.portal.Desktop");
}

PortalStandIn::~PortalStandIn() {
    g_bus_unown_name(owner_id_);
    g_dbus_connection_unregister_object(bus_, portal_object_);
    g_dbus_connection_unregister_object(bus_, registry_object_);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
}

bool PortalStandIn::wait_for_binding(std::chrono::milliseconds timeout) {
    // The flag is also set when the answer is a refusal, and while the Response is still queued,
    // so the program may not know the outcome yet when this returns true.
    return spin_until([this] { return bound_; }, timeout);
}

void PortalStandIn::press() {
    // Needs a completed BindShortcuts call, which supplies the id. The timestamp is in
    // milliseconds: 5,000,000 microseconds become 5000.
    for (const char* signal : {"Activated", "Deactivated"})
        g_dbus_connection_emit_signal(
            bus_, session_owner_.c_str(), portal_path, "org.freedesktop.portal.GlobalShortcuts", signal,
            g_variant_new("(ost@a{sv})", session_.c_str(), shortcut_id_.c_str(), guint64(g_get_monotonic_time() / 1000),
                          g_variant_new("a{sv}", nullptr)),
            nullptr);
    // Pushes both signals out now, without waiting for the main context to run.
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
}

void PortalStandIn::answer_with_request(const char* sender, GVariant* options, GDBusMethodInvocation* invocation,
                                        guint32 response, GVariant* results) {
    std::string token = option_text(options, "handle_token");
    // With sender ":1.42" and token "t1" the path ends in "/request/1_42/t1", which the caller can
    // work out beforehand and listen on.
    std::string path = std::string(portal_path) + "/request/" + sender_part(sender) + "/" + token;
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
    // Idle, so the method reply is queued before the signal. Sinking the floating results keeps
    // them alive until then.
    g_idle_add(send_response, new PendingResponse{bus_, sender, path, response, g_variant_ref_sink(results)});
}

// Reads the stored id and description, so on_method fills those in first. The returned variant is
// floating, and whoever takes it owns it.
GVariant* PortalStandIn::bind_results() const {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(description_.c_str()));
    // Only `binds` reports keys; `binds_no_keys` still succeeds, but with an empty trigger.
    std::string trigger = answer_ == PortalAnswer::binds ? "Meta+H" : "";
    g_variant_builder_add(&properties, "{sv}", "trigger_description", g_variant_new_string(trigger.c_str()));
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&shortcuts, "(s@a{sv})", shortcut_id_.c_str(), g_variant_builder_end(&properties));
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&results, "{sv}", "shortcuts", g_variant_builder_end(&shortcuts));
    return g_variant_builder_end(&results);
}

void PortalStandIn::on_method(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                              GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
    auto& portal = *static_cast<PortalStandIn*>(self);
    std::string name = method;
    if (name == "Register") {
        const char* app_id = nullptr;
        g_variant_get_child(params, 0, "&s", &app_id);
        portal.app_id_ = app_id;
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (name == "CreateSession") {
        GVariant* options = g_variant_get_child_value(params, 0);
        // The session is named by its own token; "handle_token" in the same options names the
        // request.
        portal.session_ = std::string(portal_path) + "/session/" + sender_part(sender) + "/" +
                          option_text(options, "session_handle_token");
        portal.session_owner_ = sender;
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(portal.session_.c_str()));
        portal.answer_with_request(sender, options, invocation, 0, g_variant_builder_end(&results));
        g_variant_unref(options);
    } else if (name == "BindShortcuts") {
        const char* session = nullptr;
        GVariant* shortcuts = nullptr;
        GVariant* options = nullptr;
        // The "&" values borrow from `params`, while the "@" values are new references, released
        // at the end of this branch.
        g_variant_get(params, "(&o@a(sa{sv})&s@a{sv})", &session, &shortcuts, nullptr, &options);
        if (portal.session_ != session) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.InvalidArgument",
                                                       "Invalid session");
        } else {
            // Only the first shortcut is recorded, so the list must hold at least one.
            GVariant* first = g_variant_get_child_value(shortcuts, 0);
            const char* id = nullptr;
            GVariant* properties = nullptr;
            g_variant_get(first, "(&s@a{sv})", &id, &properties);
            portal.shortcut_id_ = id;
            portal.description_ = option_text(properties, "description");
            portal.preferred_trigger_ = option_text(properties, "preferred_trigger");
            g_variant_unref(properties);
            g_variant_unref(first);
            bool cancelled = portal.answer_ == PortalAnswer::cancelled;
            // Response 1 carries an empty dictionary, and 0 carries the bound shortcut.
            portal.answer_with_request(sender, options, invocation, cancelled ? 1 : 0,
                                       cancelled ? g_variant_new("a{sv}", nullptr) : portal.bind_results());
            portal.bound_ = true;
        }
        g_variant_unref(shortcuts);
        g_variant_unref(options);
    } else {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
}

GVariant* PortalStandIn::on_get_property(GDBusConnection*, const char*, const char*, const char*, const char*, GError**,
                                         gpointer) {
    return g_variant_new_uint32(1);
}

}  // namespace meshlo::test
