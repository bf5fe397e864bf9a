#pragma once
// Whether GNOME keeps a key combination for itself even from a successful X11 grab: a shortcut
// of its window manager (GSettings schema org.gnome.desktop.wm.keybindings) binds it, or its
// Activities key (org.gnome.mutter overlay-key) is the Super key the combination holds.
#include <optional>
#include <string>

namespace meshlo::framework::gtk {

// On a GNOME desktop with the schemas installed: what holds `accelerator` ("<Super>h"), as
// "its own shortcut `minimize` (org.gnome.desktop.wm.keybindings)". Elsewhere, or when it is
// free: nothing.
std::optional<std::string> gnome_shortcut_holding(const std::string& accelerator);

}  // namespace meshlo::framework::gtk
