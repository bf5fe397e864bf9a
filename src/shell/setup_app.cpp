#include "shell/setup_app.hpp"

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "commands/startup.hpp"
#include "config/settings_store.hpp"
#include "framework/core/app_config.hpp"
#include "framework/gtk/global_shortcut.hpp"
#include "framework/gtk/overlay_window.hpp"
#include "framework/gtk/tray.hpp"
#include "pty/terminal.hpp"
#include "shell/overlay_requests.hpp"

namespace meshlo::shell {

namespace {

std::vector<framework::gtk::TrayItem> tray_items() {
    std::vector<framework::gtk::TrayItem> items;
    for (const auto& r : overlay_requests()) items.push_back({r.tray_id, r.label});
    return items;
}

bool new_user(App& app) {
    auto store = app.state<config::SettingsStore>();
    return store && !store->current().onboarded;
}

framework::gtk::GlobalShortcutSpec super_h() {
    return {framework::core::app_config().identifier, "<Super>h", "LOGO+h", "Show or hide the Harlix Meshlo overlay"};
}

}  // namespace

Result<> setup_app(framework::gtk::DesktopApp& app, GdkPixbuf* icon) {
    auto menu = TRY(
        framework::gtk::build_tray_menu(tray_items(), [&app](const std::string& id) { on_tray_menu_event(app, id); }));
    if (!icon) fatal_exit("bundled default icon");
    bool tray_shown = framework::gtk::show_tray_icon("meshlo-v2-tray", framework::core::app_config().product_name, icon,
                                                     menu, [&app] { toggle_overlay_window(app); });

    if (auto* overlay = app.overlay()) {
        overlay->hide();
        overlay->on_new_document([&app] {
            if (auto terminals = app.state<pty::PtyState>()) pty::hang_up_all_sessions(*terminals);
        });
    }
    if (new_user(app)) show_overlay_window(app);

    framework::gtk::register_global_shortcut(
        super_h(), [&app] { toggle_overlay_window(app); },
        [&app, tray_shown](Result<> shortcut) {
            if (shortcut) return log::app().info("global shortcut registered");
            log::app().warn("global hotkey unavailable; continuing without default shortcut: {}",
                            shortcut.error().message());
            if (tray_shown) return;
            // Nothing else could bring the overlay up; a second start always can (one
            // instance per session). Logged as an error so that it shows without MESHLO_LOG.
            log::app().error("start Harlix Meshlo again to show the overlay");
            show_overlay_window(app);
        });

    commands::start_background_tasks(app);
    return {};
}

}  // namespace meshlo::shell
