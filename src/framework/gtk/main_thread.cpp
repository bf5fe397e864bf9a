#include "framework/gtk/main_thread.hpp"

#include <glib.h>

#include "base/log.hpp"

namespace meshlo::framework::gtk {

namespace {

gboolean run_job(gpointer data) {
    auto* job = static_cast<std::function<void()>*>(data);
    try {
        (*job)();
    } catch (const std::exception& e) {
        log::app().error("main-thread job failed: {}", e.what());
    }
    return G_SOURCE_REMOVE;
}

void free_job(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void on_main_thread(std::function<void()> job) {
    GMainContext* context = g_main_context_default();
    auto* owned = new std::function<void()>(std::move(job));
    if (g_main_context_is_owner(context)) {
        run_job(owned);
        free_job(owned);
        return;
    }
    // Never acquire the context here, as g_main_context_invoke would while the loop is
    // between iterations: the job would then run on this thread instead.
    GSource* idle = g_idle_source_new();
    g_source_set_priority(idle, G_PRIORITY_DEFAULT);
    g_source_set_callback(idle, run_job, owned, free_job);
    g_source_attach(idle, context);
    g_source_unref(idle);
}

}  // namespace meshlo::framework::gtk
