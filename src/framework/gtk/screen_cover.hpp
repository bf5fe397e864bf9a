#pragma once
// How the overlay's window covers the screen on this desktop. Most compositors show what lies
// behind a translucent full-screen window; sway and weston paint black behind it, so there
// the overlay is an ordinary window over the desktop's usable area.
#include <gtk/gtk.h>

namespace meshlo::framework::gtk {

enum class ScreenCover {
    fullscreen,
    // sway: a window of the focused workspace's size and fixed, which sway floats.
    floating_workspace,
    // weston: a maximized window.
    maximized,
};

// After gtk_init.
ScreenCover screen_cover_for_this_desktop();

// The primary monitor's area (else the first monitor's; empty without one).
GdkRectangle primary_monitor_area(GdkDisplay* display);

// Lays `window` over the screen as `cover` says; again on each show, since the workspace and
// its bars may have changed.
void cover_screen(GtkWindow* window, ScreenCover cover);

}  // namespace meshlo::framework::gtk
