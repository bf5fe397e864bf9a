// Start-up of the desktop program: logger, the one instance per session, states, framework,
// dispatcher, the application context built on its own thread, then the GTK loop, from
// which the process ends.
#include <csignal>
#include <exception>
#include <optional>
#include <pthread.h>
#include <string>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "base/os_error.hpp"
#include "commands/command_table.hpp"
#include "commands/startup.hpp"
#include "framework/core/app_config.hpp"
#include "framework/gtk/app_context.hpp"
#include "framework/gtk/desktop_app.hpp"
#include "framework/gtk/overlay_window.hpp"
#include "framework/gtk/painting.hpp"
#include "framework/gtk/single_instance.hpp"
#include "framework/gtk/wayland_app_id.hpp"
#include "shell/overlay_requests.hpp"
#include "shell/setup_app.hpp"
#include "updater/program_swap.hpp"

using namespace meshlo;

namespace {

struct ContextJob {
    std::optional<framework::gtk::AppContext> context;
    std::string panic;
};

void* app_context_thread(void* data) {
    auto& job = *static_cast<ContextJob*>(data);
    pthread_setname_np(pthread_self(), "app-context");
    try {
        job.context = framework::gtk::build_app_context();
    } catch (const std::exception& e) {
        job.panic = e.what();
    } catch (...) {
        job.panic = "unknown failure";
    }
    return nullptr;
}

framework::gtk::AppContext build_context_on_own_thread() {
    constexpr std::size_t stack_size = 8uz * 1024 * 1024;
    ContextJob job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack_size);
    pthread_t thread;
    int err = pthread_create(&thread, &attr, app_context_thread, &job);
    pthread_attr_destroy(&attr);
    if (err != 0) fatal_exit("unable to create thread with 8MiB stack: " + os_error_text(err));
    pthread_join(thread, nullptr);
    if (!job.context) fatal_exit(job.panic + "\ncreating the generated application context panicked");
    return std::move(*job.context);
}

gboolean on_termination_signal(gpointer app) {
    // Ended from outside (logout, kill): the children still go first.
    static_cast<framework::gtk::DesktopApp*>(app)->exit(0);
    return G_SOURCE_REMOVE;
}

// The shortcut's grab goes before the id, so that the new program finds it free.
void release_for_successor() {
    shell::release_shortcut_for_successor();
    framework::gtk::release_instance_id();
}

updater::Holder successor_holder(int pid) {
    auto owner = framework::gtk::instance_id_owner_pid();
    if (!owner) return updater::Holder::nobody;
    return *owner == pid ? updater::Holder::that_process : updater::Holder::another_process;
}

}  // namespace

// The program takes no command-line options: its arguments are not even handed to GTK.
int main() {
    framework::gtk::paint_pages_on_cpu();
    log::init_from_env();

    bool started_by_bus = framework::gtk::take_bus_activation_mark();
    bool update_trial = updater::take_update_trial_mark();
    static framework::gtk::DesktopApp app;
    // A second start in the session only toggles the running program's overlay; the desktop
    // entry's actions reach it as the application's actions.
    auto instance = framework::gtk::claim_single_instance(
        framework::core::app_config().identifier,
        {shell::action_names(), [] { shell::on_application_activate(app); },
         [](const std::string& action) { shell::on_application_action(app, action); }});
    if (instance == framework::gtk::Instance::handed_over) return 0;
    // The one instance: no new program of an update is still on its way up.
    if (!update_trial) updater::restore_unproven_update();
    // Without a bus nothing is handed over: the new program simply starts beside this one's end.
    if (framework::gtk::instance_id_held_here())
        updater::set_successor_handover({.release = release_for_successor,
                                         .holder = successor_holder,
                                         .reclaim = framework::gtk::reclaim_instance_id});
    if (auto managed = commands::manage_states(app); !managed) fatal_exit(managed.error().chain());

    // Keep-above and the X11 shortcut grab work only on X11, also under XWayland: Wayland is
    // the fallback where no X display can be opened.
    gdk_set_allowed_backends("x11,wayland");
    commands::command_table();

    static framework::gtk::AppContext context = build_context_on_own_thread();

    if (!gtk_init_check(nullptr, nullptr))
        fatal_exit("failed to run the application: cannot open a display (neither X11 nor Wayland)");
    g_unix_signal_add(SIGTERM, on_termination_signal, &app);
    g_unix_signal_add(SIGINT, on_termination_signal, &app);

    app.attach_window(std::make_unique<framework::gtk::OverlayWindow>(app, context.window, context.page));
    framework::gtk::name_window_after_desktop_entry(app.overlay()->gtk_window(),
                                                    framework::core::app_config().identifier);
    if (context.default_icon) gtk_window_set_icon(app.overlay()->gtk_window(), context.default_icon);
    if (auto ok = shell::setup_app(app, context.default_icon,
                                   update_trial ? shell::Start::after_update : shell::Start::normal);
        !ok)
        fatal_exit("Failed to setup app: " + ok.error().message());

    if (started_by_bus) shell::take_next_request_as_the_start();
    gtk_main();
    app.exit(0);
}
