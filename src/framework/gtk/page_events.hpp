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

struct QueuedEvent {
    std::string event;
    std::string payload_json;
};

// One event for one of the page's listeners.
struct ListenerEvent {
    std::uint64_t listener;
    std::string_view payload_json;
};

class PageEvents {
public:
    // `deliver` runs on the main thread with the events in the order they were queued.
    explicit PageEvents(std::function<void(const std::vector<QueuedEvent>&)> deliver);
    ~PageEvents();
    PageEvents(const PageEvents&) = delete;
    PageEvents& operator=(const PageEvents&) = delete;

    // Any thread.
    void queue(std::string event, std::string payload_json);
    // Main thread: hands over what is queued now, ahead of anything else sent to the page
    // (an answer keeps its place after the events emitted before it).
    void deliver_queued();

private:
    static int on_turn(void* self);

    std::function<void(const std::vector<QueuedEvent>&)> deliver_;
    std::mutex mutex_;
    std::vector<QueuedEvent> queued_;
    GSource* turn_ = nullptr;  // the main-loop job that hands them over, while one is due
};

}  // namespace meshlo::framework::gtk
