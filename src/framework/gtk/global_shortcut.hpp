#pragma once
// A system-wide key combination on X11 (keybinder).
#include <functional>
#include <string>

#include "base/error.hpp"

namespace meshlo::framework::gtk {

// Registers `accelerator` ("<Super>h") for the whole run; `on_pressed` runs on the main
// thread when it is pressed. Fails when another program holds the combination.
Result<> register_global_shortcut(const std::string& accelerator, std::function<void()> on_pressed);

}  // namespace meshlo::framework::gtk
