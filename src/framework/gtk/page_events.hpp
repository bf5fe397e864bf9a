#pragma once
// Events on their way to the page. Any thread queues them; the main loop hands over all that
// are queued when it gets to them in one go, so that however fast events come, the page is
// called at most once per turn of the main loop and its input and timers run in between.
#include <cstdint>
#include <functional>
#include <glib.h>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace meshlo::framework::gtk {

// Events of one name queued one after another: a stream of many small events costs an
// append each, not an allocation each, and goes on as one text.
struct QueuedRun {
    std::string event;
    std::string payloads_json;  // the payloads' JSON texts in order, separated by commas
};

// A run of events for the listeners subscribed to its name, each event to each in turn.
struct ListenerRun {
    std::vector<std::uint64_t> listeners;
    std::string_view payloads_json;
};

class PageEvents {
public:
    // `deliver` runs on the main thread with the runs in the order their events were queued.
    explicit PageEvents(std::function<void(const std::vector<QueuedRun>&)> deliver);
    ~PageEvents();
    PageEvents(const PageEvents&) = delete;
    PageEvents& operator=(const PageEvents&) = delete;

    // Any thread.
    void queue(const std::string& event, std::string_view payload_json);
    // Main thread: hands over what is queued now, ahead of anything else sent to the page
    // (an answer keeps its place after the events emitted before it).
    void deliver_queued();

private:
    static int on_turn(void* self);

    std::function<void(const std::vector<QueuedRun>&)> deliver_;
    std::mutex mutex_;
    std::vector<QueuedRun> queued_;
    GSource* turn_ = nullptr;  // the main-loop job that hands them over, while one is due
};

}  // namespace meshlo::framework::gtk
