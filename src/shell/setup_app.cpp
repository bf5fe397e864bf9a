#include "shell/setup_app.hpp"

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "commands/startup.hpp"
#include "framework/core/app_config.hpp"
#include "framework/gtk/global_shortcut.hpp"
#include "framework/gtk/tray.hpp"

namespace meshlo::shell {

namespace {

const std::vector<framework::gtk::TrayItem>& tray_items() {
    static const std::vector<framework::gtk::TrayItem> items = {
        {"toggle", "Show / Hide"},
        {"settings", "Settings"},
        {"updates", "Check for updates"},
        {"quit", "Quit"},
    };
    return items;
}

}  // namespace

void toggle_overlay_window(App& app) {
    Window* overlay = app.window("overlay");
    if (!overlay) return;
    if (overlay->is_visible()) {
        overlay->hide();
    } else {
        overlay->show();
        overlay->focus();
    }
}

void on_tray_menu_event(App& app, const std::string& item_id) {
    if (item_id == "quit")
        app.exit(0);
    else if (item_id == "toggle")
        toggle_overlay_window(app);
    else if (item_id == "settings")
        app.emit("ui://open-settings", std::string("null"));
    else if (item_id == "updates")
        app.emit("ui://open-updates", std::string("null"));
}

Result<> setup_app(App& app, GdkPixbuf* icon) {
    auto menu = TRY(
        framework::gtk::build_tray_menu(tray_items(), [&app](const std::string& id) { on_tray_menu_event(app, id); }));
    if (!icon) fatal_exit("bundled default icon");
    bool tray_shown = framework::gtk::show_tray_icon("meshlo-v2-tray", framework::core::app_config().product_name, icon,
                                                     menu, [&app] { toggle_overlay_window(app); });

    auto shortcut = framework::gtk::register_global_shortcut("<Super>h", [&app] { toggle_overlay_window(app); });
    if (!shortcut)
        log::app().warn("global hotkey unavailable; continuing without default shortcut: {}",
                        shortcut.error().message());
    // A second start always reaches the overlay (one instance per session).
    if (!shortcut || !tray_shown) log::app().warn("start Harlix Meshlo again to show the overlay");

    if (Window* overlay = app.window("overlay")) overlay->hide();

    commands::start_background_tasks(app);
    return {};
}

}  // namespace meshlo::shell
