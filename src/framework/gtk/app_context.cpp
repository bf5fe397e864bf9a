/*
 * Gathers the embedded window definition, page and icon into one value, and throws when no window
 * "overlay" is configured.
 */
#include "framework/gtk/app_context.hpp"

#include <stdexcept>

#include "framework/gtk/default_icon.hpp"

namespace meshlo::framework::gtk {

AppContext build_app_context() {
    const core::WindowConfig* overlay = core::app_config().window("overlay");
    if (!overlay) throw std::runtime_error("the application configuration has no window \"overlay\"");
    // The window definition is copied, so changing it leaves the configuration alone.
    return AppContext{
        .window = *overlay,
        .page = embedded_front_end(),
        .default_icon = load_default_icon(),
    };
}

}  // namespace meshlo::framework::gtk
