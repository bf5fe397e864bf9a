#pragma once
// The one system-wide key combination: KDE's own shortcut service on Plasma, an X11 grab on
// other X11 sessions, the desktop portal on other Wayland sessions (where a grab sees the keys
// only while one of our windows has focus), and none where GNOME keeps the combination itself.
#include <functional>
#include <string>

#include "base/error.hpp"

namespace meshlo::framework::gtk {

struct GlobalShortcutSpec {
    std::string app_id;
    std::string accelerator;     // GTK's notation, "<Super>h"
    std::string portal_trigger;  // the portal's notation, "LOGO+h"
    std::string description;
    int kde_keys = 0;          // Qt's key code, for KDE's shortcut service
    std::string product_name;  // our name in the desktop's shortcut settings
    // Started by the program this one replaces, which may still hold its grab for a moment.
    bool after_handover = false;
};

// Registers the combination for the whole run; `on_pressed` runs on the main thread when it is
// pressed. `on_outcome` runs once on the main thread, at once or when the portal has answered:
// success when the combination works, else why not.
void register_global_shortcut(const GlobalShortcutSpec& spec, std::function<void()> on_pressed,
                              std::function<void(Result<>)> on_outcome);

// Gives up what the process holds of the combination, for a program that takes over from this
// one; callable from any thread, returns once done.
void release_global_shortcut(const GlobalShortcutSpec& spec);

}  // namespace meshlo::framework::gtk
