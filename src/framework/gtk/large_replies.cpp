/*
 * Keeps texts in a map under random paths until they are taken once or their owner drops them. The
 * map has no lock, so every call belongs on the main thread.
 */
#include "framework/gtk/large_replies.hpp"

#include <map>

#include "base/random.hpp"

namespace meshlo::framework::gtk {

namespace {

struct Held {
    const void* owner;
    std::string text;
};

// std::less<> lets a string_view be looked up without building a string.
std::map<std::string, Held, std::less<>>& store() {
    static std::map<std::string, Held, std::less<>> held;
    return held;
}

}  // namespace

std::string hold_large_reply(const void* owner, std::string text) {
    std::string path = std::string(large_reply_prefix) + random_hex(16);
    store().insert_or_assign(path, Held{owner, std::move(text)});
    return path;
}

std::optional<std::string> take_large_reply(std::string_view path) {
    auto found = store().find(path);
    if (found == store().end()) return std::nullopt;
    // Moves the text out before the erase destroys its entry; a second request for the path finds
    // nothing.
    std::string text = std::move(found->second.text);
    store().erase(found);
    return text;
}

void drop_large_replies(const void* owner) {
    // Owners are compared by address only and never dereferenced.
    std::erase_if(store(), [owner](const auto& entry) { return entry.second.owner == owner; });
}

}  // namespace meshlo::framework::gtk
