#include "framework/gtk/single_instance.hpp"

#include <gio/gio.h>

#include "base/log.hpp"

namespace meshlo::framework::gtk {

namespace {

void on_activate(GApplication*, gpointer handler) { (*static_cast<std::function<void()>*>(handler))(); }

}  // namespace

Instance claim_single_instance(const std::string& id, std::function<void()> on_activated) {
    // Held for the whole run: it owns the id on the bus.
    GApplication* application = g_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    auto* handler = new std::function<void()>(std::move(on_activated));
    g_signal_connect(application, "activate", G_CALLBACK(on_activate), handler);
    GError* error = nullptr;
    if (!g_application_register(application, nullptr, &error)) {
        log::app().warn("cannot tell whether {} already runs, starting anyway: {}", id, error->message);
        g_error_free(error);
        return Instance::first;
    }
    if (!g_application_get_is_remote(application)) return Instance::first;
    g_application_activate(application);  // a message to the running instance
    g_dbus_connection_flush_sync(g_application_get_dbus_connection(application), nullptr, nullptr);
    return Instance::handed_over;
}

}  // namespace meshlo::framework::gtk
