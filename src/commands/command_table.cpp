#include "commands/command_table.hpp"

#include <atomic>

#include "base/log.hpp"
#include "base/tasks.hpp"
#include "commands/areas.hpp"

namespace meshlo::commands {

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

Window& Call::window() const {
    if (!window_) throw ArgumentFailure{"current webview is not a WebviewWindow"};
    return *window_;
}

namespace {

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

}  // namespace

void CommandTable::add(std::string name, Runs runs, Body body) {
    add(std::move(name), runs, uses_nothing, std::move(body));
}

void CommandTable::add(std::string name, Runs runs, Uses uses, Body body) {
    std::vector<tasks::Claim> claims;
    for (Resource r : uses.reads) claims.push_back({resource_name(r), false});
    for (Resource r : uses.writes) claims.push_back({resource_name(r), true});
    entries_.insert_or_assign(std::move(name), Entry{runs, std::move(claims), std::move(body)});
}

std::string CommandTable::not_found(std::string_view command) {
    return "Command " + std::string(command) + " not found";
}

std::string CommandTable::nested_too_deep() {
    return "invalid request: nested deeper than " + std::to_string(max_request_depth) + " levels";
}

Answer answer_of(std::string_view command, const std::function<Answer()>& body) {
    try {
        return body();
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
    static std::atomic<std::uint64_t> arrivals{0};
    return ++arrivals;
}

bool CommandTable::dispatch(App& app, const std::string& command, json::Value payload, Window* window,
                            Reply reply) const {
    auto it = entries_.find(command);
    if (it == entries_.end()) return false;
    const Entry& entry = it->second;
    auto call = std::make_shared<Call>(app, command, std::move(payload), window);
    auto job = [body = entry.body, call, reply] { reply(answer_of(call->command(), [&] { return body(*call); })); };
    if (entry.runs == Runs::window) {
        app.run_on_main(std::move(job));
        return true;
    }
    auto started =
        entry.runs == Runs::task ? tasks::spawn(std::move(job)) : tasks::run_claiming(entry.claims, std::move(job));
    if (!started) reply(error_answer(started.error()));
    return true;
}

const CommandTable& command_table() {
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
