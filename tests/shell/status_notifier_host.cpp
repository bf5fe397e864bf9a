/*
 * Plays the host side of the tray protocol: it exports a watcher object on its own bus connection,
 * records the bus name and object path of the item that registers, and aims later calls at them.
 * Reads of properties, icons and menus go through call(), which sends asynchronously and spins the
 * main context until a reply or a timeout. An item must have registered first, so wait_for_item()
 * comes before the readers. A failed call shows up as an empty or false result, not as an
 * exception.
 */
#include "shell/status_notifier_host.hpp"

#include "shell/desktop_session.hpp"

namespace meshlo::test {

namespace {

// The constructor registers `interfaces[0]`, so the watcher has to stay the first interface here.
// GDBus checks incoming arguments against this description, which lets on_method() unpack "(s)"
// without a type check.
constexpr const char* watcher_xml = R"XML(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>)XML";

}  // namespace

StatusNotifierHost::StatusNotifierHost() {
    bus_ = connect_to_private_session();
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(watcher_xml, nullptr);
    // The third slot, the property setter, is null because the properties above are read-only.
    static const GDBusInterfaceVTable vtable = {on_method, on_get_property, nullptr, {}};
    object_id_ = g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this,
                                                   nullptr, nullptr);
    g_dbus_node_info_unref(node);
    // The name is requested after the object is registered, so a client that sees the name appear
    // finds the object already there.
    owner_id_ = own_bus_name(bus_, "org.kde.StatusNotifierWatcher");
}

// The object was registered with `this` as callback data, so it has to be unregistered before the
// members go away.
StatusNotifierHost::~StatusNotifierHost() {
    g_bus_unown_name(owner_id_);
    g_dbus_connection_unregister_object(bus_, object_id_);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
}

void StatusNotifierHost::on_method(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                                   GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
    auto& host = *static_cast<StatusNotifierHost*>(self);
    // A later registration replaces the earlier one. RegisterStatusNotifierHost falls through to
    // the empty reply. "&s" borrows from `params`; the assignments below copy the text.
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
        const char* service = nullptr;
        g_variant_get(params, "(&s)", &service);
        // Items name either their object path (on the sender's connection) or a bus name.
        if (service[0] == '/') {
            host.item_service_ = sender;
            host.item_path_ = service;
        } else {
            host.item_service_ = service;
            host.item_path_ = "/StatusNotifierItem";
        }
    }
    // Null stands for an empty reply tuple, which fits because neither method declares an output
    // argument.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* StatusNotifierHost::on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                              GError**, gpointer self) {
    auto& host = *static_cast<StatusNotifierHost*>(self);
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    // Name and path are joined without a separator: ":1.7" and "/StatusNotifierItem" give
    // ":1.7/StatusNotifierItem". Before a registration the array is empty but still of type "as".
    if (!host.item_service_.empty()) g_variant_builder_add(&items, "s", (host.item_service_ + host.item_path_).c_str());
    return g_variant_builder_end(&items);
}

bool StatusNotifierHost::wait_for_item(std::chrono::milliseconds timeout) {
    return spin_until([this] { return !item_service_.empty(); }, timeout);
}

// Returns a reference the caller must release, or null on an error, a timeout or a reply that is
// not of `reply_type`. A floating `args` is consumed by the call.
GVariant* StatusNotifierHost::call(const std::string& path, const char* interface, const char* method, GVariant* args,
                                   const char* reply_type) {
    // Asynchronous, with the default context spinning meanwhile: the item may live in this
    // very process and answer from the same context.
    struct Pending {
        GVariant* reply = nullptr;
        bool done = false;
    } pending;
    g_dbus_connection_call(
        bus_, item_service_.c_str(), path.c_str(), interface, method, args, G_VARIANT_TYPE(reply_type),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto& p = *static_cast<Pending*>(data);
            p.reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            p.done = true;
        },
        &pending);
    // The callback writes into `pending` on this stack frame. Waiting 6 s, one second beyond the
    // 5000 ms call timeout, lets the timeout error arrive while the frame still exists.
    spin_until([&] { return pending.done; }, std::chrono::seconds(6));
    return pending.reply;
}

GVariant* StatusNotifierHost::item_value(const std::string& name) {
    GVariant* reply = call(item_path_, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()), "(v)");
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    // "(v)" unwraps the variant and gives a new reference to the inner value, so the reply can be
    // released at once.
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
}

std::string StatusNotifierHost::item_property(const std::string& name) {
    GVariant* value = item_value(name);
    // An unanswered read gives the same empty text as a property that holds an empty string.
    if (!value) return {};
    std::string text;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
        text = g_variant_get_string(value, nullptr);
    } else {
        // FALSE leaves out type annotations, so a boolean prints as "true" and an int32 of 5 as
        // "5".
        gchar* printed = g_variant_print(value, FALSE);
        text = printed;
        g_free(printed);
    }
    g_variant_unref(value);
    return text;
}

std::string StatusNotifierHost::tool_tip_title() {
    GVariant* value = item_value("ToolTip");
    // The type is checked first because unpacking a child with the wrong format is a programming
    // error in GLib. Child 2 is the title: it follows the icon name (0) and the pixmaps (1).
    if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE("(sa(iiay)ss)"))) {
        if (value) g_variant_unref(value);
        return {};
    }
    const char* title = nullptr;
    g_variant_get_child(value, 2, "&s", &title);
    std::string text = title;
    g_variant_unref(value);
    return text;
}

std::vector<TrayPixmap> StatusNotifierHost::icon_pixmaps() {
    GVariant* value = item_value("IconPixmap");
    std::vector<TrayPixmap> pixmaps;
    if (!value) return pixmaps;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE("a(iiay)"))) {
        for (gsize i = 0; i < g_variant_n_children(value); ++i) {
            GVariant* entry = g_variant_get_child_value(value, i);
            TrayPixmap pixmap{};
            GVariant* bytes = nullptr;
            g_variant_get(entry, "(ii@ay)", &pixmap.width, &pixmap.height, &bytes);
            gsize size = 0;
            // The element size is 1, so `size` is a count of bytes. The pointer belongs to
            // `bytes`, hence the copy before the unref.
            auto* data = static_cast<const unsigned char*>(g_variant_get_fixed_array(bytes, &size, 1));
            pixmap.argb.assign(data, data + size);
            pixmaps.push_back(std::move(pixmap));
            g_variant_unref(bytes);
            g_variant_unref(entry);
        }
    }
    g_variant_unref(value);
    return pixmaps;
}

bool StatusNotifierHost::call_item(const char* method) {
    // Scroll takes a delta and an orientation, "(is)"; the other methods take an x and y position,
    // "(ii)".
    GVariant* args =
        g_strcmp0(method, "Scroll") == 0 ? g_variant_new("(is)", 120, "vertical") : g_variant_new("(ii)", 0, 0);
    GVariant* reply = call(item_path_, "org.kde.StatusNotifierItem", method, args, "()");
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
}

std::vector<TrayEntry> StatusNotifierHost::menu() {
    std::string path = item_property("Menu");
    if (path.empty()) return {};
    // Parent 0 is the menu's root, depth -1 asks for the whole tree, and the empty name list asks
    // for all properties. The reply is a revision and then the root node: id, properties,
    // children.
    GVariant* reply = call(path, "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
    if (!reply) return {};
    std::vector<TrayEntry> entries;
    GVariant* layout = g_variant_get_child_value(reply, 1);
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        // Children arrive boxed in variants, so they are unboxed before the id and properties can
        // be read.
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        gint32 id = 0;
        GVariant* props = nullptr;
        g_variant_get_child(child, 0, "i", &id);
        props = g_variant_get_child_value(child, 1);
        const char* label = nullptr;
        // Entries without a label, such as separators, are left out, so an index in the result can
        // differ from the position in the menu.
        if (g_variant_lookup(props, "label", "&s", &label)) entries.push_back({id, label});
        g_variant_unref(props);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(reply);
    return entries;
}

// The first entry whose label matches exactly is clicked. True means that the entry was found and
// the event sent, not that the item acted on it.
bool StatusNotifierHost::click(const std::string& label) {
    std::string path = item_property("Menu");
    for (const auto& entry : menu()) {
        if (entry.label != label) continue;
        // Not awaited: "Quit" ends the item's process before it could answer.
        g_dbus_connection_call(bus_, item_service_.c_str(), path.c_str(), "com.canonical.dbusmenu", "Event",
                               g_variant_new("(isvu)", entry.id, "clicked", g_variant_new_int32(0), 0u), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr, nullptr);
        // Nobody spins for a reply here, so the flush makes sure the message has left before the
        // caller goes on.
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
        return true;
    }
    return false;
}

}  // namespace meshlo::test
