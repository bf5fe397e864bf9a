#include "framework/gtk/app_context.hpp"

#include "framework/gtk/default_icon.hpp"

namespace meshlo::desktop {

AppContext build_app_context() {
    return AppContext{
        .window = overlay_window_spec(),
        .page = embedded_front_end(),
        .default_icon = load_default_icon(),
    };
}

}  // namespace meshlo::desktop
