#pragma once
// Which desktop the session runs, as the session tells its programs (XDG_CURRENT_DESKTOP).
namespace meshlo::framework::gtk {

// Whether `name` ("GNOME", "KDE") is one of the session's desktop names, in any case.
bool current_desktop_is(const char* name);

}  // namespace meshlo::framework::gtk
