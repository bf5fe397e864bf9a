#pragma once
// The setup hook: tray menu and icon, the global shortcut Super+H, the hidden overlay,
// the start-up tasks; and the toggle shared by the tray and the shortcut.
#include "app/app.hpp"
#include "base/error.hpp"

// The toolkit's image type, known here only by name.
typedef struct _GdkPixbuf GdkPixbuf;

namespace meshlo::shell {

// Runs once on the main thread after the window "overlay" exists. `icon` is the
// application's default window icon (null: the program stops with "bundled default icon").
Result<> setup_app(App& app, GdkPixbuf* icon);

// Shows and focuses a hidden overlay, hides a shown one; nothing without the window.
void toggle_overlay_window(App& app);

// What the tray menu's items do, by item id.
void on_tray_menu_event(App& app, const std::string& item_id);

}  // namespace meshlo::shell
