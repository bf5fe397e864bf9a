/*
 * Publishes one tray item as a D-Bus object and announces it to the watcher. The XML declares what
 * hosts may call, and GDBus routes property reads and method calls to two handlers that share one
 * heap copy of the spec. The object is exported before the watcher's name is watched, so a host
 * that hears of the item can read it straight away. Each time the name gains an owner, the item
 * registers again. The presence check is separate and changes nothing.
 */
#include "framework/gtk/status_notifier_item.hpp"

// The item follows the freedesktop.org StatusNotifierItem specification
// (https://www.freedesktop.org/wiki/Specifications/StatusNotifierItem/): the item's
// properties, methods and signals (StatusNotifierItem), its registration with
// RegisterStatusNotifierItem on org.kde.StatusNotifierWatcher (StatusNotifierWatcher), the
// icon pixmaps and the ToolTip struct (Icons); the menu behind the Menu property is exported
// by libdbusmenu.

namespace meshlo::framework::gtk {

namespace {

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* item_path = "/StatusNotifierItem";

// Keep this in step with property(): a property declared here without a branch there is answered
// with an error. GDBus itself turns away calls whose method or arguments do not match this
// description.
constexpr const char* item_xml = R"XML(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Id" type="s" access="read"/>
    <property name="Category" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  </interface>
</node>)XML";

GVariant* pixmaps(const IconPixmap& icon) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
    // The element size is 1, so `argb.size()` has to be a count of bytes. GLib copies them, and
    // the variant does not depend on `icon` afterwards.
    GVariant* pixels = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon.argb.data(), icon.argb.size(), 1);
    // The `@` takes `pixels` as a finished variant, and the list takes over its floating
    // reference. The list holds a single size, which hosts scale as they need.
    g_variant_builder_add(&list, "(ii@ay)", icon.width, icon.height, pixels);
    return g_variant_builder_end(&list);
}

GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// Builds a new floating variant on each read, which GDBus takes over. Null stands for an unknown
// name, and on_get_property() turns that into a D-Bus error.
GVariant* property(const StatusNotifierItemSpec& item, const char* name) {
    std::string_view n = name;
    if (n == "Id") return g_variant_new_string(item.id.c_str());
    if (n == "Category") return g_variant_new_string("ApplicationStatus");
    if (n == "Status") return g_variant_new_string("Active");
    if (n == "Title") return g_variant_new_string(item.title.c_str());
    if (n == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), item.title.c_str(), "");
    if (n == "IconPixmap") return pixmaps(item.icon);
    // False tells the host that the item has an action of its own, so a left click should call
    // Activate instead of opening the menu.
    if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (n == "Menu") return g_variant_new_object_path(item.menu_path.c_str());
    return nullptr;
}

void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
               GDBusMethodInvocation* invocation, gpointer data) {
    // SecondaryActivate and Scroll have no action here.
    if (g_strcmp0(method, "Activate") == 0) static_cast<StatusNotifierItemSpec*>(data)->on_activate();
    // Every method gets this empty reply, including the ones without an action; otherwise the
    // caller would wait until its timeout. It goes out after `on_activate` returns, so a slow
    // handler keeps the host waiting.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError** error,
                          gpointer data) {
    GVariant* value = property(*static_cast<StatusNotifierItemSpec*>(data), name);
    // GDBus requires the error to be set whenever the getter returns null.
    if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return value;
}

// Called when a watcher appears, also at once when one is already there.
void register_with_watcher(GDBusConnection* bus, const char*, const char*, gpointer) {
    // Our unique name: the watcher then finds the item at /StatusNotifierItem on it.
    g_dbus_connection_call(bus, watcher_name, "/StatusNotifierWatcher", watcher_name, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", g_dbus_connection_get_unique_name(bus)), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

}  // namespace

bool export_status_notifier_item(GDBusConnection* bus, StatusNotifierItemSpec spec) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(item_xml, nullptr);
    // Static, as it holds nothing of a particular item; the item travels as the user data. The
    // null setter fits the XML, where each property is read-only.
    static const GDBusInterfaceVTable vtable = {on_method, on_get_property, nullptr, {}};
    auto* item = new StatusNotifierItemSpec(std::move(spec));  // the item is exported for the whole run
    // No free function is passed for `item`, so its ownership stays here: it is deleted below if
    // the export fails and otherwise kept. The handlers run in the main context that is the
    // calling thread's default now.
    guint object =
        g_dbus_connection_register_object(bus, item_path, node->interfaces[0], &vtable, item, nullptr, nullptr);
    // A successful registration holds its own reference to the interface description, so the node
    // can go in either case.
    g_dbus_node_info_unref(node);
    if (object == 0) {
        delete item;
        return false;
    }
    // The watch id is dropped because the watch is never cancelled. There is no handler for a
    // vanished watcher: the object stays exported, and the next owner of the name triggers a new
    // registration.
    g_bus_watch_name_on_connection(bus, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE, register_with_watcher, nullptr,
                                   nullptr, nullptr);
    return true;
}

// Blocks for up to 2000 ms. A failed or late answer counts as no watcher, and the result holds
// only for the moment of the call.
bool status_notifier_watcher_present(GDBusConnection* bus) {
    GVariant* answer = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", watcher_name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!answer) return false;
    gboolean owned = FALSE;
    g_variant_get(answer, "(b)", &owned);
    g_variant_unref(answer);
    return owned;
}

}  // namespace meshlo::framework::gtk
