#pragma once
// Everything compiled into the program that the framework needs to build the application:
// the window definition, the page (assets and security policy) and the default icon.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "framework/gtk/overlay_window.hpp"
#include "framework/gtk/page_source.hpp"

namespace meshlo::framework::gtk {

struct AppContext {
    core::WindowConfig window;  // the window "overlay"
    PageSource page;
    GdkPixbuf* default_icon = nullptr;  // owned; null when the program carries none
};

// Builds the context; throws only on a programming error in the embedded data.
AppContext build_app_context();

}  // namespace meshlo::framework::gtk
