#include "framework/gtk/global_shortcut.hpp"

#include <gdk/gdk.h>
#include <gdk/gdkwayland.h>

#include "framework/gtk/gnome_keybindings.hpp"
#include "framework/gtk/kde_shortcut.hpp"
#include "framework/gtk/portal_shortcut.hpp"
#include "framework/gtk/x11_shortcut.hpp"

namespace meshlo::framework::gtk {

namespace {

// Also true for an X11 display served by XWayland.
bool wayland_session() {
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_WAYLAND_DISPLAY(display)) return true;
    const char* type = g_getenv("XDG_SESSION_TYPE");
    return (type && g_strcmp0(type, "wayland") == 0) || (g_getenv("WAYLAND_DISPLAY") && *g_getenv("WAYLAND_DISPLAY"));
}

}  // namespace

void register_global_shortcut(const GlobalShortcutSpec& spec, std::function<void()> on_pressed,
                              std::function<void(Result<>)> on_outcome) {
    if (auto holder = gnome_shortcut_holding(spec.accelerator))
        return on_outcome(fail("GNOME binds " + spec.accelerator + " to " + *holder));
    if (kde_shortcut_service_present())
        return bind_kde_shortcut({.component = spec.app_id,
                                  .component_label = spec.product_name,
                                  .action = "toggle-overlay",
                                  .action_label = spec.description,
                                  .default_keys = spec.kde_keys},
                                 std::move(on_pressed), std::move(on_outcome));
    if (wayland_session())
        return bind_portal_shortcut({spec.app_id, "toggle-overlay", spec.description, spec.portal_trigger},
                                    std::move(on_pressed), std::move(on_outcome));
    on_outcome(grab_x11_shortcut(spec.accelerator, std::move(on_pressed)));
}

}  // namespace meshlo::framework::gtk
