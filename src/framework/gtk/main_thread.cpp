#include "framework/gtk/main_thread.hpp"

#include <glib.h>

#include "base/log.hpp"

namespace meshlo::desktop {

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
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_job, new std::function<void()>(std::move(job)),
                               free_job);
}

}  // namespace meshlo::desktop
