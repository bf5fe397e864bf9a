#include "framework/gtk/screen_cover.hpp"

#include <gdk/gdkwayland.h>

#include "framework/gtk/sway_workspace.hpp"

namespace meshlo::framework::gtk {

namespace {

bool weston_compositor(GdkDisplay* display) {
    return GDK_IS_WAYLAND_DISPLAY(display) && gdk_wayland_display_query_registry(display, "weston_desktop_shell");
}

// The window cannot be resized, so its size hints are fixed at its default size, which is
// what makes sway float it.
void set_fixed_size(GtkWindow* window, const GdkRectangle& area) {
    gtk_window_set_default_size(window, area.width, area.height);
    gtk_window_resize(window, area.width, area.height);
}

}  // namespace

GdkRectangle primary_monitor_area(GdkDisplay* display) {
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle area{0, 0, 0, 0};
    if (monitor) gdk_monitor_get_geometry(monitor, &area);
    return area;
}

ScreenCover screen_cover_for_this_desktop() {
    GdkDisplay* display = gdk_display_get_default();
    if (in_sway_session()) return ScreenCover::floating_workspace;
    if (display && weston_compositor(display)) return ScreenCover::maximized;
    return ScreenCover::fullscreen;
}

void cover_screen(GtkWindow* window, ScreenCover cover) {
    switch (cover) {
        case ScreenCover::fullscreen:
            gtk_window_fullscreen(window);
            return;
        case ScreenCover::maximized:
            gtk_window_maximize(window);
            return;
        case ScreenCover::floating_workspace: {
            auto area = sway_focused_workspace_area();
            if (!area) area = primary_monitor_area(gtk_widget_get_display(GTK_WIDGET(window)));
            if (area->width <= 0 || area->height <= 0) return;
            set_fixed_size(window, *area);
            // GTK asks the compositor to decorate a window it does not decorate itself; sway
            // would frame it, and a framed window larger than the workspace is centred on the
            // whole output instead.
            if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window)); gdk && GDK_IS_WAYLAND_WINDOW(gdk))
                gdk_wayland_window_announce_csd(gdk);
            // sway places a floating X11 window where it asks and centres a Wayland one, which at
            // the workspace's size is the same place.
            gtk_window_move(window, area->x, area->y);
            return;
        }
    }
}

}  // namespace meshlo::framework::gtk
