#pragma once
// Whether GNOME's window manager binds a key combination itself (GSettings schema
// org.gnome.desktop.wm.keybindings), which it then keeps even from a successful X11 grab.
#include <optional>
#include <string>

namespace meshlo::framework::gtk {

// On a GNOME desktop with the schema installed: the name of the window-manager shortcut that
// `accelerator` ("<Super>h") triggers ("minimize"). Elsewhere, or when it is free: nothing.
std::optional<std::string> gnome_shortcut_holding(const std::string& accelerator);

}  // namespace meshlo::framework::gtk
