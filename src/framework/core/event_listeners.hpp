#pragma once
// Which page listeners are subscribed to which event. The page registers a listener id
// per `listen` call; events go to the ids subscribed at delivery time.
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace meshlo::framework::core {

class EventListeners {
public:
    void add(const std::string& event, std::uint64_t listener);
    void remove(const std::string& event, std::uint64_t listener);
    // A reloaded page starts with no listeners.
    void clear();

    bool has_listener(const std::string& event) const;
    std::vector<std::uint64_t> listeners_of(const std::string& event) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::set<std::uint64_t>> by_event_;
};

}  // namespace meshlo::framework::core
