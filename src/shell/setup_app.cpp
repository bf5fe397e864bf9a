/*
 * Brings up the parts a user can reach the program by: tray icon, overlay window and global
 * shortcut. The desktop's answer about the shortcut comes through a callback, which stores it in
 * shortcut_state. From there it goes to the page twice over: when the answer arrives, and again
 * for every new document. The same callback shows the overlay when neither the shortcut nor the
 * tray icon is available. The callbacks hold a reference to the app, so the app must outlive them.
 */
#include "shell/setup_app.hpp"

#include <optional>
#include <utility>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "commands/startup.hpp"
#include "config/settings_store.hpp"
#include "framework/core/app_config.hpp"
#include "framework/gtk/global_shortcut.hpp"
#include "framework/gtk/kde_shortcut.hpp"
#include "framework/gtk/overlay_window.hpp"
#include "framework/gtk/page_recovery.hpp"
#include "framework/gtk/tray.hpp"
#include "pty/terminal.hpp"
#include "shell/overlay_requests.hpp"
#include "shell/page_events.hpp"
#include "updater/program_swap.hpp"

namespace meshlo::shell {

namespace {

constexpr const char* start_again_hint = "start Harlix Meshlo again to show the overlay";

std::vector<framework::gtk::TrayItem> tray_items() {
    std::vector<framework::gtk::TrayItem> items;
    for (const auto& r : overlay_requests()) items.push_back({r.tray_id, r.label});
    return items;
}

// Without a settings store the answer is false, so the overlay then stays hidden at start.
bool new_user(App& app) {
    auto store = app.state<config::SettingsStore>();
    return store && !store->current().onboarded;
}

// Registering and releasing both use this description, so the two name the same shortcut. The key
// is spelled once for each way of asking for it; the KDE value is a modifier bit joined with the
// letter, as Qt's code for a letter key is its capital ASCII value.
framework::gtk::GlobalShortcutSpec super_h(Start start = Start::normal) {
    const auto& config = framework::core::app_config();
    return {.app_id = config.identifier,
            .accelerator = "<Super>h",
            .portal_trigger = "LOGO+h",
            .description = "Show or hide the Harlix Meshlo overlay",
            .kde_keys = framework::gtk::qt_meta_modifier | 'H',
            .product_name = config.product_name,
            .after_handover = start == Start::after_update};
}

// What the page's hints about the shortcut say: known once the desktop has answered.
struct ShortcutState {
    bool works = false;
    bool tray_shown = false;
};
// Empty until the registration callback has run. A page that loads before that is sent nothing and
// hears from the callback instead.
std::optional<ShortcutState> shortcut_state;

// The first page loaded proves a newly installed program.
void on_page_loaded(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    static bool confirmed = false;
    // The signal fires for several stages of each load. The exchange runs only for a finished one,
    // so earlier stages do not use up the single confirmation.
    if (event != WEBKIT_LOAD_FINISHED || std::exchange(confirmed, true)) return;
    updater::confirm_update_shown();
}

void tell_page_shortcut_state(App& app) {
    if (!shortcut_state) return;
    // With a working shortcut and no tray icon this gives {"works":true,"trayIcon":false}.
    std::string payload = std::string(R"({"works":)") + (shortcut_state->works ? "true" : "false") + R"(,"trayIcon":)" +
                          (shortcut_state->tray_shown ? "true" : "false") + "}";
    emit_when_listened(app, "ui://shortcut-state", payload);
}

}  // namespace

void release_shortcut_for_successor() { framework::gtk::release_global_shortcut(super_h()); }

Result<> setup_app(framework::gtk::DesktopApp& app, GdkPixbuf* icon, Start start) {
    auto menu = TRY(
        framework::gtk::build_tray_menu(tray_items(), [&app](const std::string& id) { on_tray_menu_event(app, id); }));
    if (!icon) fatal_exit("bundled default icon");
    bool tray_shown = framework::gtk::show_tray_icon("meshlo-v2-tray", framework::core::app_config().product_name, icon,
                                                     menu, [&app] { toggle_overlay_window(app); });

    if (auto* overlay = app.overlay()) {
        overlay->hide();
        overlay->on_new_document([&app] {
            if (auto terminals = app.state<pty::PtyState>()) pty::hang_up_all_sessions(*terminals);
            // A new document knows nothing of what the one before was told, so the state is sent
            // again.
            tell_page_shortcut_state(app);
        });
        framework::gtk::recover_from_ended_web_process(*overlay, overlay->web_view(), [&app] { app.exit(1); });
        g_signal_connect(overlay->web_view(), "load-changed", G_CALLBACK(on_page_loaded), nullptr);
    }
    if (new_user(app)) show_overlay_window(app);

    framework::gtk::register_global_shortcut(
        super_h(start), [&app] { toggle_overlay_window(app); },
        [&app, tray_shown](Result<> shortcut) {
            // Stored before the page is told, because tell_page_shortcut_state reads it.
            // tray_shown was captured by value, so it stays valid even if the answer comes after
            // setup_app has returned.
            shortcut_state = ShortcutState{.works = shortcut.has_value(), .tray_shown = tray_shown};
            tell_page_shortcut_state(app);
            if (shortcut) return log::app().info("global shortcut registered");
            log::app().warn("global hotkey unavailable; continuing without default shortcut: {}",
                            shortcut.error().message());
            if (tray_shown) return;
            // Nothing else could bring the overlay up; a second start always can (one
            // instance per session). The shown page says so; where nothing could be shown,
            // the log does, as an error so that it shows without MESHLO_LOG.
            show_overlay_window(app);
            if (app.overlay() && app.overlay()->is_visible())
                log::app().info(start_again_hint);
            else
                log::app().error(start_again_hint);
        });

    // Reached whether or not the shortcut works, as its failure is handled in the callback and
    // does not fail the setup.
    commands::start_background_tasks(app);
    return {};
}

}  // namespace meshlo::shell
