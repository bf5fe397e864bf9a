/*
 * Keeps the commands by name and turns each incoming call into a job that replies with an Answer.
 * The table is built once from the areas' adders and is only read afterwards. Dispatch looks the
 * name up, wraps the call in a shared Call and hands it to the main thread, the pool or the claim
 * queue; a body in two steps becomes two stages that share one slot. What a body throws is caught
 * around it and becomes a failure answer.
 */
#include "commands/command_table.hpp"

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "base/log.hpp"
#include "base/tasks.hpp"
#include "commands/areas.hpp"

namespace meshlo::commands {

// Returns a pointer into the payload, good for as long as the Call lives. A payload that is not an
// object fails like an absent key, while a key holding null is found and left to the decoder.
// Without `email`, a login fails with "invalid args `email` for command `login_harlix_account`:
// command login_harlix_account missing required key email".
const json::Value* Call::find(const char* key) const {
    if (payload_.is_object()) {
        auto it = payload_.find(key);
        if (it != payload_.end()) return &*it;
    }
    throw ArgumentFailure{invalid_args(key, "command " + command_ + " missing required key " + key)};
}

std::string Call::invalid_args(const char* key, const std::string& reason) const {
    return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + reason;
}

std::string Call::state_not_managed(const char* key) const {
    return "state not managed for field `" + std::string(key) + "` on command `" + command_ +
           "`. You must call `.manage()` before using this command";
}

// A call may come without a window, so the pointer is tested before it becomes a reference.
Window& Call::window() const {
    if (!window_) throw ArgumentFailure{"current webview is not a WebviewWindow"};
    return *window_;
}

namespace {

// Claims carry these names in place of the enum, so two resources must not share one.
const char* resource_name(Resource r) {
    switch (r) {
        case Resource::settings:
            return "settings";
        case Resource::secrets:
            return "secrets";
        case Resource::runtime:
            return "runtime";
        case Resource::agent_config:
            return "agent_config";
    }
    return "?";
}

// reads({Resource::settings}) gives one claim, "settings" with writes false; uses_nothing gives an
// empty list.
std::vector<tasks::Claim> claims_of(const Uses& uses) {
    std::vector<tasks::Claim> claims;
    claims.reserve(uses.reads.size() + uses.writes.size());
    for (Resource r : uses.reads) claims.push_back({.resource = resource_name(r), .writes = false});
    for (Resource r : uses.writes) claims.push_back({.resource = resource_name(r), .writes = true});
    return claims;
}

}  // namespace

void CommandTable::insert(std::string name, Entry entry) {
    // emplace alone would drop the second entry without a word, so the name is tested first.
    if (entries_.contains(name)) throw std::logic_error("command " + name + " is added twice");
    entries_.emplace(std::move(name), std::move(entry));
}

void CommandTable::add_task(std::string name, Body body) {
    insert(std::move(name), Entry{Runs::task, {}, {}, std::move(body)});
}

void CommandTable::add_window(std::string name, Body body) {
    insert(std::move(name), Entry{Runs::window, {}, {}, std::move(body)});
}

void CommandTable::add_sync(std::string name, const Uses& uses, Body body) {
    insert(std::move(name), Entry{Runs::sync, claims_of(uses), {}, std::move(body)});
}

// Dispatch recognises these entries by the FirstStepBody they hold, before it looks at `runs`.
void CommandTable::add_in_steps(std::string name, const Uses& first, const Uses& then, FirstStepBody body) {
    insert(std::move(name), Entry{Runs::sync, claims_of(first), claims_of(then), std::move(body)});
}

std::vector<std::string> CommandTable::names() const {
    std::vector<std::string> names;
    names.reserve(entries_.size());
    for (const auto& [name, entry] : entries_) names.push_back(name);
    // The map has no defined order, so the names are sorted here.
    std::ranges::sort(names);
    return names;
}

std::string CommandTable::not_found(std::string_view command) {
    return "Command " + std::string(command) + " not found";
}

std::string CommandTable::nested_too_deep() {
    return "invalid request: nested deeper than " + std::to_string(max_request_depth) + " levels";
}

// Rethrows to pick the answer by type. ArgumentFailure does not derive from std::exception, so
// without its own handler its text would be lost in the last one. It is also the one kind that is
// not logged.
Answer thrown_answer(std::string_view command, const std::exception_ptr& thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const ArgumentFailure& f) {
        return Answer::failure(f.message);
    } catch (const std::exception& e) {
        log::app().error("command {} failed: {}", command, e.what());
        return Answer::failure(e.what());
    } catch (...) {
        log::app().error("command {} failed with an unknown exception", command);
        return Answer::failure("command " + std::string(command) + " failed unexpectedly");
    }
}

std::uint64_t Call::next_arrival() {
    // Atomic, so calls made on different threads still get different numbers; incrementing before
    // the read makes the first one 1.
    static std::atomic<std::uint64_t> arrivals{0};
    return ++arrivals;
}

bool CommandTable::dispatch(App& app, const std::string& command, json::Value payload, Window* window,
                            const Reply& reply) const {
    auto it = entries_.find(command);
    if (it == entries_.end()) return false;
    const Entry& entry = it->second;
    // Shared, because the job can run after dispatch has returned and needs the call until its
    // reply is made.
    auto call = std::make_shared<Call>(app, command, std::move(payload), window);
    // Must come before the std::get<Body> below, which throws when the entry holds a
    // FirstStepBody.
    if (std::holds_alternative<FirstStepBody>(entry.body)) return dispatch_in_steps(entry, call, reply);
    auto job = [body = std::get<Body>(entry.body), call, reply] {
        reply(answer_of(call->command(), [&] { return body(*call); }));
    };
    if (entry.runs == Runs::window) {
        app.run_on_main(std::move(job));
        return true;
    }
    auto started =
        entry.runs == Runs::task ? tasks::spawn(std::move(job)) : tasks::run_claiming(entry.claims, std::move(job));
    // A job that could not be started is answered here; the result stays true because the name was
    // known.
    if (!started) reply(error_answer(started.error()));
    return true;
}

bool CommandTable::dispatch_in_steps(const Entry& entry, std::shared_ptr<Call> call, const Reply& reply) const {
    // The slot through which the first stage passes its continuation to the second. Both lambdas
    // copy the pointer, not the function, so the second sees what the first stored.
    auto then = std::make_shared<Then>();
    std::vector<tasks::Stage> stages;
    stages.push_back({entry.claims, [body = std::get<FirstStepBody>(entry.body), call, reply, then] {
                          FirstStep step = answer_of(call->command(), [&] { return body(*call); });
                          // An Answer ends the call here, and false keeps the second stage from
                          // running on an empty slot. An exception from the body also arrives as
                          // an Answer.
                          if (auto* answered = std::get_if<Answer>(&step)) {
                              reply(std::move(*answered));
                              return false;
                          }
                          *then = std::move(std::get<Then>(step));
                          return true;
                      }});
    // Both stages are submitted together with their claims, which lets the call hold its place on
    // the second step's resources while the first still runs.
    stages.push_back({entry.then_claims, [call, reply, then] {
                          // The slot is emptied after the reply, which frees what the step
                          // captured, such as a copy of the settings.
                          reply(answer_of(call->command(), *then));
                          *then = nullptr;
                          return false;
                      }});
    if (auto started = tasks::run_in_stages(std::move(stages)); !started) reply(error_answer(started.error()));
    return true;
}

const CommandTable& command_table() {
    // Built on the first call, with concurrent callers waiting until it is complete. A new area's
    // commands exist only once its adder is called here; the order of the adders does not matter,
    // since names must be unique.
    static const CommandTable table = [] {
        CommandTable t;
        add_settings_commands(t);
        add_window_commands(t);
        add_runtime_commands(t);
        add_ai_connection_commands(t);
        add_updater_commands(t);
        add_hermes_commands(t);
        add_terminal_commands(t);
        add_file_commands(t);
        add_project_commands(t);
        return t;
    }();
    return table;
}

}  // namespace meshlo::commands
