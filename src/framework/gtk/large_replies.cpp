#include "framework/gtk/large_replies.hpp"

#include <chrono>
#include <glib.h>
#include <map>

#include "base/random.hpp"

namespace meshlo::framework::gtk {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto held_for = std::chrono::minutes(1);

struct Held {
    std::string text;
    Clock::time_point until;
};

std::map<std::string, Held, std::less<>>& store() {
    static std::map<std::string, Held, std::less<>> held;
    return held;
}

void drop_expired() {
    auto now = Clock::now();
    std::erase_if(store(), [now](const auto& entry) { return entry.second.until <= now; });
}

// Sweeps while anything is held, so that an answer the page never fetched does not stay.
void keep_sweeping() {
    static bool scheduled = false;
    if (scheduled) return;
    scheduled = true;
    g_timeout_add_seconds(
        std::chrono::seconds(held_for).count(),
        [](gpointer) -> gboolean {
            drop_expired();
            if (!store().empty()) return G_SOURCE_CONTINUE;
            scheduled = false;
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

}  // namespace

std::string hold_large_reply(std::string text) {
    drop_expired();
    std::string path = std::string(large_reply_prefix) + random_hex(16);
    store().insert_or_assign(path, Held{std::move(text), Clock::now() + held_for});
    keep_sweeping();
    return path;
}

std::optional<std::string> take_large_reply(std::string_view path) {
    drop_expired();
    auto found = store().find(path);
    if (found == store().end()) return std::nullopt;
    std::string text = std::move(found->second.text);
    store().erase(found);
    return text;
}

}  // namespace meshlo::framework::gtk
