/* The floor of the Super+H show: a bare GTK window with the overlay's window hints, put
   up and away by the same global shortcut and shown and focused the same way, with no
   page in it. Prints "ready" once the shortcut is bound. */
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <keybinder.h>
#include <stdio.h>

static void toggle(const char* keystring, void* data) {
    (void)keystring;
    GtkWidget* window = data;
    if (gtk_widget_get_visible(window)) {
        gtk_widget_hide(window);
        return;
    }
    gtk_widget_show(window);
    gtk_window_fullscreen(GTK_WINDOW(window));
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    GdkWindow* gdk = gtk_widget_get_window(window);
    gtk_window_present_with_time(GTK_WINDOW(window), gdk_x11_get_server_time(gdk));
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(window);
    gtk_window_set_title(w, "toggle floor");
    GdkMonitor* monitor = gdk_display_get_monitor(gdk_display_get_default(), 0);
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    gtk_window_set_default_size(w, area.width, area.height);
    gtk_window_set_decorated(w, FALSE);
    gtk_window_set_keep_above(w, TRUE);
    gtk_window_set_skip_taskbar_hint(w, TRUE);
    gtk_window_set_skip_pager_hint(w, TRUE);
    gtk_window_fullscreen(w);
    GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window));
    if (rgba) gtk_widget_set_visual(window, rgba);
    gtk_widget_set_app_paintable(window, TRUE);
    gtk_widget_realize(window);
    keybinder_init();
    if (!keybinder_bind("<Super>h", toggle, window)) return 1;
    printf("ready\n");
    fflush(stdout);
    gtk_main();
    return 0;
}
