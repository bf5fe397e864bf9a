#include "framework/gtk/tray.hpp"

#include <filesystem>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

namespace meshlo::desktop {

namespace {

using ItemHandler = std::function<void(const std::string&)>;

void on_activate(GtkMenuItem* item, gpointer handler) {
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "meshlo-item-id"));
    (*static_cast<ItemHandler*>(handler))(id);
}

// AppIndicator loads icons by name from a folder: the embedded icon is written there.
Result<std::string> write_icon(const std::string& id, GdkPixbuf* icon) {
    std::filesystem::path dir = std::filesystem::path(g_get_user_runtime_dir()) / "harlix-meshlo" / "icons";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail("tray icon folder: " + ec.message());
    std::string file = (dir / (id + ".png")).string();
    GError* error = nullptr;
    if (!gdk_pixbuf_save(icon, file.c_str(), "png", &error, nullptr)) {
        std::string message = error->message;
        g_error_free(error);
        return fail("tray icon: " + message);
    }
    return dir.string();
}

bool name_has_owner(GDBusConnection* bus, const char* name) {
    GVariant* answer = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!answer) return false;
    gboolean owned = FALSE;
    g_variant_get(answer, "(b)", &owned);
    g_variant_unref(answer);
    return owned;
}

// A StatusNotifier host on the session bus, or an XEmbed tray (AppIndicator's fallback).
bool tray_host_present() {
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        bool watcher = name_has_owner(bus, "org.kde.StatusNotifierWatcher");
        g_object_unref(bus);
        if (watcher) return true;
    }
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    GdkScreen* screen = gdk_display_get_default_screen(display);
    std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
    return XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(display),
                              gdk_x11_get_xatom_by_name_for_display(display, selection.c_str())) != None;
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
    gtk_widget_show_all(menu);
    return menu;
}

bool show_tray_icon(const std::string& id, const std::string& title, GdkPixbuf* icon, GtkWidget* menu) {
    auto icon_dir = write_icon(id, icon);
    if (!icon_dir) return false;
    AppIndicator* indicator = app_indicator_new_with_path(id.c_str(), id.c_str(),
                                                          APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir->c_str());
    if (!indicator) return false;
    app_indicator_set_title(indicator, title.c_str());
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    return tray_host_present();
}

}  // namespace meshlo::desktop
