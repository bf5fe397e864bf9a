#pragma once
// The command dispatcher: a fixed table of named commands, each with its argument
// decoding, the states it needs, and whether it runs on the main thread or as a task.
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "app/app.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "base/tasks.hpp"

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
        : app_(app),
          command_(std::move(command)),
          payload_(std::move(payload)),
          window_(window),
          arrival_(next_arrival()) {}

    App& app() const { return app_; }
    const std::string& command() const { return command_; }
    // The call's place among the calls in the order they arrived, counted from 1: a call
    // sent after another has the larger one, whenever their bodies run.
    std::uint64_t arrival() const { return arrival_; }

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
    static std::uint64_t next_arrival();
    const json::Value* find(const char* key) const;
    std::string invalid_args(const char* key, const std::string& reason) const;
    std::string state_not_managed(const char* key) const;

    App& app_;
    std::string command_;
    json::Value payload_;
    Window* window_;
    std::uint64_t arrival_;
};

// Where a body runs. None of them holds up the window's event loop.
enum class Runs {
    sync,    // synchronous: ordered against the calls that use the same resources (see Uses)
    window,  // synchronous, on the main thread (window calls), in the order received
    task,    // a task on the pool, concurrent with every other call
};

// What a synchronous command reads and writes. Calls sent back to back that share a
// resource answer as if run one after another in the order sent, each seeing what the ones
// before it did; reads of one resource run side by side, and calls with no resource in
// common never wait for each other.
enum class Resource {
    settings,      // the settings record, the workspace root among its fields
    secrets,       // the credential store
    runtime,       // the managed runtime folder and runtime.json
    agent_config,  // the agent's config.yaml
};

struct Uses {
    std::vector<Resource> reads, writes;
};

inline Uses reads(std::initializer_list<Resource> r) { return {r, {}}; }
inline Uses writes(std::initializer_list<Resource> w) { return {{}, w}; }
inline Uses reads_writes(std::initializer_list<Resource> r, std::initializer_list<Resource> w) { return {r, w}; }
inline const Uses uses_nothing{};

using Body = std::function<Answer(const Call&)>;

// The second step of a synchronous command in two steps; the call outlives it.
using Then = std::function<Answer()>;
// What a first step comes to: the call's answer, or the step that goes on.
using FirstStep = std::variant<Answer, Then>;
using FirstStepBody = std::function<FirstStep(const Call&)>;

// One adder per kind of command; a name added twice is refused (std::logic_error), so that
// one row cannot silently replace another.
class CommandTable {
public:
    // Runs on the pool, concurrent with every other call.
    void add_task(std::string name, Body body);
    // Runs on the main thread, in the order received.
    void add_window(std::string name, Body body);
    // Runs synchronously, ordered against the calls on the resources of `uses`.
    void add_sync(std::string name, const Uses& uses, Body body);
    // A synchronous command in two steps: `body` runs under `first` and answers or hands on
    // the step that runs under `then`. The call keeps its place on both steps' resources
    // from the time it is sent, so that it is ordered against the calls around it as one
    // call, yet holds each resource only for the step that needs it.
    void add_in_steps(std::string name, const Uses& first, const Uses& then, FirstStepBody body);

    // Handles the call when the name is in the table and returns true at once: the call is
    // answered exactly once, from a worker or the main thread. Returns false without
    // answering otherwise.
    bool dispatch(App& app, const std::string& command, json::Value payload, Window* window, const Reply& reply) const;

    // Every command's name, sorted.
    std::vector<std::string> names() const;

    // The "Command {} not found" text the framework answers for unhandled names.
    static std::string not_found(std::string_view command);
    // The answer to a request nested deeper than max_request_depth.
    static std::string nested_too_deep();

private:
    struct Entry {
        Runs runs;
        std::vector<tasks::Claim> claims, then_claims;
        std::variant<Body, FirstStepBody> body;
    };
    bool dispatch_in_steps(const Entry& entry, std::shared_ptr<Call> call, const Reply& reply) const;
    void insert(std::string name, Entry entry);
    std::unordered_map<std::string, Entry> entries_;
};

// Requests nest no deeper than this; deeper ones are refused before any command runs.
inline constexpr std::size_t max_request_depth = 128;

// The table with every command whose body exists.
const CommandTable& command_table();

// ---- helpers for command bodies --------------------------------------------------------

// The answer to what a body for `command` threw: an argument failure with its text,
// anything else logged and answered with what it says.
Answer thrown_answer(std::string_view command, const std::exception_ptr& thrown);

// Runs `body` for `command`, so that whatever it throws still answers the call.
template <class Body>
auto answer_of(std::string_view command, Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (...) {
        return thrown_answer(command, std::current_exception());
    }
}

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
