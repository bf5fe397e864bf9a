/*
 * Connects the application to its desktop window: events for the page, window lookup, main-thread
 * jobs, paths and exit. emit queues an event, and deliver later turns a queued batch into runs of
 * listener ids and payloads for the window. Before a window is attached, batches are dropped.
 */
#include "framework/gtk/desktop_app.hpp"

#include <cstdio>
#include <glib.h>
#include <unistd.h>

#include "app/shutdown.hpp"
#include "base/log.hpp"
#include "framework/gtk/main_thread.hpp"
#include "framework/gtk/overlay_window.hpp"

namespace meshlo::framework::gtk {

DesktopApp::DesktopApp() = default;
DesktopApp::~DesktopApp() = default;

void DesktopApp::attach_window(std::unique_ptr<OverlayWindow> window) { overlay_ = std::move(window); }

void DesktopApp::emit(const std::string& event, const std::string& payload_json) {
    // Spares the queue events nobody listens to; the ids themselves are looked up in deliver.
    if (!listeners_.has_listener(event)) return;
    page_events_.queue(event, payload_json);
}

void DesktopApp::deliver(const std::vector<QueuedRun>& batch) {
    if (!overlay_) return;
    // Listeners are looked up again on the main thread: one may have gone meanwhile.
    std::vector<ListenerRun> runs;
    runs.reserve(batch.size());
    for (const auto& queued : batch) {
        auto listeners = listeners_.listeners_of(queued.event);
        // A run whose listeners have all gone is left out.
        if (!listeners.empty()) runs.push_back({std::move(listeners), queued.payloads_json});
    }
    if (!runs.empty()) overlay_->deliver_events(runs);
}

bool DesktopApp::has_listener(const std::string& event) const { return listeners_.has_listener(event); }

Window* DesktopApp::window(std::string_view label) {
    // The pointer is borrowed; this object keeps owning the window.
    if (overlay_ && label == overlay_->label()) return overlay_.get();
    return nullptr;
}

void DesktopApp::run_on_main(std::function<void()> job) { on_main_thread(std::move(job)); }

void DesktopApp::exit(int code) {
    // The order matters: the steps may still log, and _exit flushes neither the loggers nor stdio,
    // so both are flushed afterwards.
    run_shutdown_steps();
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
    std::fflush(nullptr);
    // Worker threads may still be inside bodies; leave without running static destructors.
    ::_exit(code);
}

std::filesystem::path DesktopApp::executable_dir() const {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // "/opt/app/bin/tool" gives "/opt/app/bin"; an unreadable link gives an empty path, which
    // resource_dir passes on.
    return ec ? std::filesystem::path() : exe.parent_path();
}

std::filesystem::path DesktopApp::resource_dir() const { return executable_dir(); }

}  // namespace meshlo::framework::gtk
