#pragma once
// A system-wide key combination through the XDG desktop portal's GlobalShortcuts interface,
// for Wayland sessions, where no X11 grab sees the keys.
#include <functional>
#include <string>

#include "base/error.hpp"

namespace meshlo::framework::gtk {

struct PortalShortcut {
    std::string app_id;       // registered with the portal first, where it asks for one
    std::string id;           // the shortcut's name within our session
    std::string description;  // shown in the desktop's shortcut settings
    std::string trigger;      // the preferred keys in the portal's notation, "LOGO+h"
};

// Opens a shortcut session on the session bus's portal and binds `shortcut` for the whole run.
// `on_outcome` runs once on the main thread: success once the desktop has bound keys to it,
// or why not. From then on `on_pressed` runs on the main thread at each activation.
void bind_portal_shortcut(PortalShortcut shortcut, std::function<void()> on_pressed,
                          std::function<void(Result<>)> on_outcome);

}  // namespace meshlo::framework::gtk
