#pragma once
// A system-wide key combination through KDE's own shortcut service (kglobalaccel, inside KWin
// on Plasma's Wayland session, a daemon of its own on X11). Plasma's portal answers a request
// to bind keys with success and binds nothing, so on Plasma this is the way in.
#include <functional>
#include <string>

#include "base/error.hpp"

namespace meshlo::framework::gtk {

struct KdeShortcut {
    std::string component;        // ours among the desktop's shortcut owners: the desktop id
    std::string component_label;  // its name in the desktop's shortcut settings
    std::string action;           // the shortcut's name within the component
    std::string action_label;     // its description there
    int default_keys = 0;         // Qt's key code: modifiers | key
};

// Qt's code for the Meta (Super) modifier; a letter key's code is its capital's.
constexpr int qt_meta_modifier = 0x10000000;

// Whether the session's KDE shortcut service can be asked (Plasma's desktop with kglobalaccel
// on the session bus, running or activatable).
bool kde_shortcut_service_present();

// Registers `shortcut` for the whole run. `on_outcome` runs once on the main thread: success
// once keys are bound to it (the default, or those the user chose in the settings), else why
// not. From then on `on_pressed` runs on the main thread at each press.
void bind_kde_shortcut(KdeShortcut shortcut, std::function<void()> on_pressed,
                       std::function<void(Result<>)> on_outcome);

}  // namespace meshlo::framework::gtk
