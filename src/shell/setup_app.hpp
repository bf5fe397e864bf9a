#pragma once
// The setup hook: tray menu and icon, the global shortcut Super+H, the overlay hidden (or shown
// where the user could not reach it otherwise), the start-up tasks.
#include "base/error.hpp"
#include "framework/gtk/desktop_app.hpp"

// The toolkit's image type, known here only by name.
typedef struct _GdkPixbuf GdkPixbuf;  // NOLINT(bugprone-reserved-identifier): GDK's own name, declared again

namespace meshlo::shell {

// Runs once on the main thread after the window "overlay" exists. `icon` is the
// application's default window icon (null: the program stops with "bundled default icon").
// The overlay is shown for a user who has not finished the setup, and for anyone when neither
// a tray icon nor the shortcut can bring it up. A page that loads anew (a reload) closes the
// terminal sessions of the one before. After an update the shortcut's grab is tried again for a
// few seconds while the program before lets it go.
enum class Start { normal, after_update };
Result<> setup_app(framework::gtk::DesktopApp& app, GdkPixbuf* icon, Start start);

// Gives up the shortcut for the program that replaces this one; callable from any thread.
void release_shortcut_for_successor();

}  // namespace meshlo::shell
