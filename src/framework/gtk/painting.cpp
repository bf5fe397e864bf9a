/*
 * Selects WebKit's CPU painting through the environment, keeping a value already set.
 */
#include "framework/gtk/painting.hpp"

#include <glib.h>

namespace meshlo::framework::gtk {

void paint_pages_on_cpu() { g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE); }

}  // namespace meshlo::framework::gtk
