#pragma once
// The command dispatcher: a fixed table of named commands, each with its argument
// decoding, the states it needs, and whether it runs on the main thread or as a task.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/app.hpp"
#include "base/error.hpp"
#include "base/json.hpp"

namespace meshlo::commands {

// A command's answer: compact JSON text on success, the message on failure.
struct Answer {
    bool ok;
    std::string text;
    static Answer success(std::string json_text) { return {true, std::move(json_text)}; }
    static Answer failure(std::string message) { return {false, std::move(message)}; }
};

using Reply = std::function<void(Answer)>;

// Thrown by the argument and state accessors; the dispatcher answers its text.
struct ArgumentFailure {
    std::string message;
};

// One call as the bridge delivers it.
class Call {
public:
    Call(App& app, std::string command, json::Value payload, Window* window)
        : app_(app), command_(std::move(command)), payload_(std::move(payload)), window_(window) {}

    App& app() const { return app_; }
    const std::string& command() const { return command_; }

    // The JSON argument under exactly `key`; throws ArgumentFailure with the bridge's texts.
    template <class T>
    T arg(const char* key) const {
        const json::Value* v = find(key);
        auto decoded = json::Codec<T>::decode(*v, json::Context{});
        if (!decoded) throw ArgumentFailure{invalid_args(key, decoded.error())};
        return std::move(*decoded);
    }

    // A managed state by type; `key` only names it in the failure text.
    template <class S>
    S& state(const char* key) const {
        auto s = app_.template state<S>();
        if (!s) throw ArgumentFailure{state_not_managed(key)};
        return *s;
    }
    template <class S>
    std::shared_ptr<S> shared_state(const char* key) const {
        auto s = app_.template state<S>();
        if (!s) throw ArgumentFailure{state_not_managed(key)};
        return s;
    }

    // The web-view window that made the call.
    Window& window() const;

private:
    const json::Value* find(const char* key) const;
    std::string invalid_args(const char* key, const std::string& reason) const;
    std::string state_not_managed(const char* key) const;

    App& app_;
    std::string command_;
    json::Value payload_;
    Window* window_;
};

// Where a body runs. The synchronous kinds share one lane and run one at a time in the
// order received, so calls sent back to back answer as a single main thread would; none of
// them holds up the window's event loop.
enum class Runs {
    sync,    // synchronous, on the ordered lane
    window,  // synchronous, on the ordered lane, the body itself on the main thread (window calls)
    task,    // a task on the pool, concurrent with every other call
};

using Body = std::function<Answer(const Call&)>;

class CommandTable {
public:
    void add(std::string name, Runs runs, Body body);

    // Handles the call when the name is in the table and returns true at once: the call is
    // answered exactly once, from the lane or a task. Returns false without answering otherwise.
    bool dispatch(App& app, const std::string& command, json::Value payload, Window* window, Reply reply) const;

    // The "Command {} not found" text the framework answers for unhandled names.
    static std::string not_found(std::string_view command);
    // The answer to a request nested deeper than max_request_depth.
    static std::string nested_too_deep();

private:
    struct Entry {
        Runs runs;
        Body body;
    };
    std::unordered_map<std::string, Entry> entries_;
};

// Requests nest no deeper than this; deeper ones are refused before any command runs.
inline constexpr std::size_t max_request_depth = 128;

// The table with every command whose body exists.
const CommandTable& command_table();

// ---- helpers for command bodies --------------------------------------------------------

// Runs `body` for `command`, so that whatever it throws still answers the call: an argument
// failure with its text, anything else logged and answered with what it says.
Answer answer_of(std::string_view command, const std::function<Answer()>& body);

inline Answer null_answer() { return Answer::success("null"); }

template <class T>
Answer json_answer(const T& value) {
    return Answer::success(json::compact(json::encode(value)));
}

inline Answer error_answer(const Error& e) { return Answer::failure(e.message()); }

// A body's Result<T> turned into its answer (outermost message only on failure).
template <class T>
Answer answer(const Result<T>& r) {
    if (!r) return error_answer(r.error());
    if constexpr (std::is_void_v<T>)
        return null_answer();
    else
        return json_answer(*r);
}

}  // namespace meshlo::commands
