/*
 * Binds a key combination to a callback through keybinder, with both functions checking for an X11
 * default display before any keybinder call. The callback travels as untyped user data to one C
 * function, which casts it back and runs it. Release looks the binding up by its accelerator
 * string.
 */
#include "framework/gtk/x11_shortcut.hpp"

#include <gdk/gdkx.h>
#include <keybinder.h>

namespace meshlo::framework::gtk {

namespace {

void on_key(const char*, void* handler) { (*static_cast<std::function<void()>*>(handler))(); }

}  // namespace

Result<> grab_x11_shortcut(const std::string& accelerator, std::function<void()> on_pressed) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return fail("global shortcuts need an X11 display");
    keybinder_init();
    auto* handler = new std::function<void()>(std::move(on_pressed));  // kept for the whole run
    if (!keybinder_bind(accelerator.c_str(), on_key, handler)) {
        // After a failed bind nothing will call the handler, so it is freed here.
        delete handler;
        return fail("the key combination " + accelerator + " could not be grabbed; another program may hold it");
    }
    return {};
}

void release_x11_shortcut(const std::string& accelerator) {
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_X11_DISPLAY(display)) keybinder_unbind_all(accelerator.c_str());
}

}  // namespace meshlo::framework::gtk
