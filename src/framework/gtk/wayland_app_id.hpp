#pragma once
// On GTK's Wayland backend a window's app id is what compositors match to a desktop entry
// (its name and icon in docks, switchers and rules): name it after the entry.
#include <gtk/gtk.h>
#include <string>

namespace meshlo::framework::gtk {

// Gives `window` the app id `desktop_id` each time it is mapped on a Wayland display; nothing
// on X11, where the entry's StartupWMClass matches the window's class.
void name_window_after_desktop_entry(GtkWindow* window, const std::string& desktop_id);

}  // namespace meshlo::framework::gtk
