#pragma once
// What the user can ask of the running program from outside the overlay: the tray menu's
// items, the same items as the application's actions (the desktop entry's actions, over
// org.freedesktop.Application), and a later start of the program.
#include <string>
#include <vector>

#include "app/app.hpp"

namespace meshlo::shell {

// Whether a request is the one the bus started this process for.
enum class Arrival { later, as_the_start };

struct OverlayRequest {
    std::string tray_id;  // the tray menu item's id
    std::string label;    // the tray menu item's label
    std::string action;   // the application's action name
    void (*run)(App& app, Arrival arrival);
};

// In menu order: "Show / Hide", "Settings", "Check for updates", "Quit".
const std::vector<OverlayRequest>& overlay_requests();
std::vector<std::string> action_names();

// Shows and focuses a hidden overlay, hides a shown one; nothing without the window.
void toggle_overlay_window(App& app);
// Shows and focuses the overlay.
void show_overlay_window(App& app);

// A tray menu item chosen, by item id.
void on_tray_menu_event(App& app, const std::string& item_id);
// An application action activated, by action name.
void on_application_action(App& app, const std::string& action);
// A later start of the program, or Activate.
void on_application_activate(App& app);

// The bus started this process to deliver a request: the first Activate or "show-hide" to
// arrive soon after start is that start itself, which leaves the overlay as start-up set it,
// or shows it. Call once the main loop runs; a request that comes later is the user's own.
void take_next_request_as_the_start();

}  // namespace meshlo::shell
