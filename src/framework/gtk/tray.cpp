/*
 * Builds a GTK menu that serves as the model for a menu on the bus, and exports it beside a tray
 * item that points to it. A click in the host travels over dbusmenu to the matching GTK entry,
 * whose signal passes the entry's id to the one shared handler. Build the menu first, then hand it
 * to the function that shows the icon.
 */
#include "framework/gtk/tray.hpp"

#include <libdbusmenu-glib/server.h>
#include <libdbusmenu-gtk/parser.h>

#include "framework/gtk/status_notifier_item.hpp"

namespace meshlo::framework::gtk {

namespace {

using ItemHandler = std::function<void(const std::string&)>;

constexpr const char* menu_path = "/MenuBar";

void on_activate(GtkMenuItem* item, gpointer handler) {
    // The entry owns this string; the handler receives a std::string copy.
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "meshlo-item-id"));
    (*static_cast<ItemHandler*>(handler))(id);
}

// The menu's items over dbusmenu; the host's "clicked" activates the GTK item.
void export_menu(GtkWidget* menu) {
    DbusmenuServer* server = dbusmenu_server_new(menu_path);  // kept for the whole run
    DbusmenuMenuitem* root = dbusmenu_gtk_parse_menu_structure(menu);
    dbusmenu_server_set_root(server, root);
    // The server keeps its own reference to the root, so ours is dropped.
    g_object_unref(root);
}

}  // namespace

Result<GtkWidget*> build_tray_menu(const std::vector<TrayItem>& items, ItemHandler on_item) {
    auto* handler = new ItemHandler(std::move(on_item));  // lives as long as the menu: the whole run
    GtkWidget* menu = gtk_menu_new();
    if (!menu) return fail("tray menu could not be created");
    for (const auto& item : items) {
        GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
        if (!entry) return fail("tray menu item `" + item.id + "` could not be created");
        g_object_set_data_full(G_OBJECT(entry), "meshlo-item-id", g_strdup(item.id.c_str()), g_free);
        g_signal_connect(entry, "activate", G_CALLBACK(on_activate), handler);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    }
    // GTK 3 widgets start out hidden, so the entries need this although the menu is drawn by the
    // host.
    gtk_widget_show_all(menu);
    return menu;
}

bool show_tray_icon(const std::string& id, const std::string& title, GdkPixbuf* icon, GtkWidget* menu,
                    std::function<void()> on_activate) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);  // kept for the whole run
    if (!bus) return false;
    // Exported before the item, so that `menu_path` already leads to a menu when a host reads it.
    export_menu(menu);
    StatusNotifierItemSpec item{id, title, argb32_pixmap(icon), menu_path, std::move(on_activate)};
    if (!export_status_notifier_item(bus, std::move(item))) return false;
    // False here does not undo the export: the icon can still appear once a watcher starts.
    return status_notifier_watcher_present(bus);
}

}  // namespace meshlo::framework::gtk
