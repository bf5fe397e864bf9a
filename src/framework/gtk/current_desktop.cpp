/*
 * Splits XDG_CURRENT_DESKTOP at its colons and compares whole names, ignoring ASCII case.
 */
#include "framework/gtk/current_desktop.hpp"

#include <glib.h>

namespace meshlo::framework::gtk {

bool current_desktop_is(const char* name) {
    const char* desktops = g_getenv("XDG_CURRENT_DESKTOP");
    if (!desktops) return false;
    // "ubuntu:GNOME" gives two names, so "gnome" matches but "ubuntu:GNOME" does not.
    gchar** names = g_strsplit(desktops, ":", -1);
    bool found = false;
    for (gchar** n = names; *n; ++n) found = found || g_ascii_strcasecmp(*n, name) == 0;
    g_strfreev(names);
    return found;
}

}  // namespace meshlo::framework::gtk
