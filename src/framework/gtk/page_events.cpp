/*
 * Gathers events from any thread into runs and hands them over as one batch from a main-loop job.
 * queue() appends under the mutex and schedules the job unless one is due. The job, or a direct
 * deliver_queued(), swaps the list out; a job that finds it already emptied delivers nothing.
 */
#include "framework/gtk/page_events.hpp"

#include <glib.h>
#include <utility>

namespace meshlo::framework::gtk {

PageEvents::PageEvents(std::function<void(const std::vector<QueuedRun>&)> deliver) : deliver_(std::move(deliver)) {}

PageEvents::~PageEvents() {
    std::lock_guard lock(mutex_);
    if (!turn_) return;
    g_source_destroy(turn_);
    g_source_unref(turn_);
}

void PageEvents::queue(const std::string& event, std::string_view payload_json) {
    std::lock_guard lock(mutex_);
    // Only the last run grows, which keeps the order across names: a, a, b, a makes three runs.
    if (queued_.empty() || queued_.back().event != event)
        queued_.push_back({.event = event, .payloads_json = std::string(payload_json)});
    else
        queued_.back().payloads_json.append(",").append(payload_json);
    if (turn_) return;
    // Always a job of the next turn, even from the main thread: a burst emitted within one
    // turn leaves in one call.
    turn_ = g_idle_source_new();
    g_source_set_priority(turn_, G_PRIORITY_DEFAULT);
    g_source_set_callback(turn_, on_turn, this, nullptr);
    g_source_attach(turn_, g_main_context_default());
}

int PageEvents::on_turn(void* self) {
    auto& events = *static_cast<PageEvents*>(self);
    GSource* done = nullptr;
    {
        std::lock_guard lock(events.mutex_);
        // Cleared before delivery, so an event queued from here on schedules its own job.
        done = std::exchange(events.turn_, nullptr);
    }
    g_source_unref(done);
    events.deliver_queued();
    return G_SOURCE_REMOVE;
}

void PageEvents::deliver_queued() {
    std::vector<QueuedRun> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(queued_);
    }
    // Called with the mutex free, so `deliver_` may queue events itself.
    if (!batch.empty()) deliver_(batch);
}

}  // namespace meshlo::framework::gtk
