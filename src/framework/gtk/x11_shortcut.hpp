#pragma once
// A system-wide key combination through an X11 grab (keybinder).
#include <functional>
#include <string>

#include "base/error.hpp"

namespace meshlo::framework::gtk {

// Grabs `accelerator` ("<Super>h") for the whole run; `on_pressed` runs on the main thread.
// Fails without an X11 display or when another program holds the combination.
Result<> grab_x11_shortcut(const std::string& accelerator, std::function<void()> on_pressed);

// Gives the grab of `accelerator` up (main thread), for a program that takes over from this one.
void release_x11_shortcut(const std::string& accelerator);

}  // namespace meshlo::framework::gtk
