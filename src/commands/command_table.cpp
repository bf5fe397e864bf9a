#include "commands/command_table.hpp"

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

void CommandTable::add(std::string name, Runs runs, Body body) {
    entries_.insert_or_assign(std::move(name), Entry{runs, std::move(body)});
}

std::string CommandTable::not_found(std::string_view command) {
    return "Command " + std::string(command) + " not found";
}

namespace {

Answer run_body(const Body& body, const Call& call) {
    try {
        return body(call);
    } catch (const ArgumentFailure& f) {
        return Answer::failure(f.message);
    } catch (const std::exception& e) {
        log::app().error("command {} failed: {}", call.command(), e.what());
        return Answer::failure(e.what());
    }
}

}  // namespace

bool CommandTable::dispatch(App& app, const std::string& command, json::Value payload, Window* window,
                            Reply reply) const {
    auto it = entries_.find(command);
    if (it == entries_.end()) return false;
    const Entry& entry = it->second;
    if (entry.runs == Runs::main) {
        Call call(app, command, std::move(payload), window);
        reply(run_body(entry.body, call));
        return true;
    }
    auto call = std::make_shared<Call>(app, command, std::move(payload), window);
    tasks::spawn([body = entry.body, call, reply = std::move(reply)] { reply(run_body(body, *call)); });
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
