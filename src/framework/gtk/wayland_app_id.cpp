#include "framework/gtk/wayland_app_id.hpp"

#include <gdk/gdkwayland.h>

namespace meshlo::framework::gtk {

namespace {

// Each map makes a new toplevel surface, which GTK names after the program: name it again.
void on_map(GtkWidget* widget, gpointer id) {
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (gdk && GDK_IS_WAYLAND_WINDOW(gdk)) gdk_wayland_window_set_application_id(gdk, static_cast<const char*>(id));
}

}  // namespace

void name_window_after_desktop_entry(GtkWindow* window, const std::string& desktop_id) {
    g_signal_connect_data(
        window, "map", G_CALLBACK(on_map), g_strdup(desktop_id.c_str()), [](gpointer id, GClosure*) { g_free(id); },
        G_CONNECT_DEFAULT);
}

}  // namespace meshlo::framework::gtk
