/*
 * Keeps a set of listener ids per event name behind one mutex, so subscribing and looking up may
 * happen on different threads.
 */
#include "framework/core/event_listeners.hpp"

namespace meshlo::framework::core {

void EventListeners::add(const std::string& event, std::uint64_t listener) {
    std::lock_guard lock(mutex_);
    by_event_[event].insert(listener);
}

void EventListeners::remove(const std::string& event, std::uint64_t listener) {
    std::lock_guard lock(mutex_);
    auto it = by_event_.find(event);
    if (it == by_event_.end()) return;
    it->second.erase(listener);
    // An event without ids must lose its key, because has_listener tests only for the key.
    if (it->second.empty()) by_event_.erase(it);
}

void EventListeners::clear() {
    std::lock_guard lock(mutex_);
    by_event_.clear();
}

bool EventListeners::has_listener(const std::string& event) const {
    std::lock_guard lock(mutex_);
    return by_event_.contains(event);
}

std::vector<std::uint64_t> EventListeners::listeners_of(const std::string& event) const {
    std::lock_guard lock(mutex_);
    auto it = by_event_.find(event);
    if (it == by_event_.end()) return {};
    // A copy in ascending id order, so the caller can deliver without holding the lock.
    return {it->second.begin(), it->second.end()};
}

}  // namespace meshlo::framework::core
