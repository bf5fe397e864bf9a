/*
 * Chooses one way to bind the key combination for this session and passes both callbacks on to it.
 * A combination GNOME keeps is refused first; then come KDE's service, the portal on Wayland, and
 * an X11 grab for what remains. The outcome may arrive before the call returns, as the GNOME
 * refusal does, or later from the main loop.
 */
#include "framework/gtk/global_shortcut.hpp"

#include <future>
#include <gdk/gdk.h>
#include <gdk/gdkwayland.h>

#include "framework/gtk/gnome_keybindings.hpp"
#include "framework/gtk/kde_shortcut.hpp"
#include "framework/gtk/main_thread.hpp"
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

// A grab that fails just after a handover is tried again for a few seconds, until the program
// before this one has let it go.
struct GrabRetry {
    std::string accelerator;
    std::function<void()> on_pressed;
    std::function<void(Result<>)> on_outcome;
    int tries_left;
};

// The timer's data is owned here and freed with the final outcome. Only a failed grab counts down:
// from 20, the first 19 failures keep the timer running and the 20th reaches 0 and reports its
// error.
gboolean retry_grab(gpointer data) {
    auto* retry = static_cast<GrabRetry*>(data);
    auto grabbed = grab_x11_shortcut(retry->accelerator, retry->on_pressed);
    if (!grabbed && --retry->tries_left > 0) return G_SOURCE_CONTINUE;
    retry->on_outcome(std::move(grabbed));
    delete retry;
    return G_SOURCE_REMOVE;
}

void grab_with_retries(const GlobalShortcutSpec& spec, std::function<void()> on_pressed,
                       std::function<void(Result<>)> on_outcome) {
    // Passes a copy of `on_pressed`, since the timer needs the handler again if this first grab
    // fails.
    auto grabbed = grab_x11_shortcut(spec.accelerator, on_pressed);
    if (grabbed || !spec.after_handover) return on_outcome(std::move(grabbed));
    constexpr guint interval_ms = 250;
    constexpr int tries = 20;  // 5 s
    g_timeout_add(interval_ms, retry_grab,
                  new GrabRetry{spec.accelerator, std::move(on_pressed), std::move(on_outcome), tries});
}

}  // namespace

void register_global_shortcut(const GlobalShortcutSpec& spec, std::function<void()> on_pressed,
                              std::function<void(Result<>)> on_outcome) {
    // Asked before anything else, because an X11 grab can succeed while GNOME still keeps the
    // keys.
    if (auto holder = gnome_shortcut_holding(spec.accelerator))
        return on_outcome(fail("GNOME binds " + spec.accelerator + " to " + *holder));
    // Must come before the Wayland test: Plasma's Wayland session would pass that too, and its
    // portal reports success without binding.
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
    grab_with_retries(spec, std::move(on_pressed), std::move(on_outcome));
}

void release_global_shortcut(const GlobalShortcutSpec& spec) {
    std::promise<void> done;
    // The job refers to locals of this call, which stay alive because of the wait below. On the
    // thread that owns the main context the job runs inline, so the wait returns at once instead
    // of blocking the loop.
    on_main_thread([&] {
        release_x11_shortcut(spec.accelerator);
        done.set_value();
    });
    done.get_future().wait();
}

}  // namespace meshlo::framework::gtk
