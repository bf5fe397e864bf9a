// Commands of the agent host: the agent's life cycle, its input lines, the MCP catalogue
// and readiness, and the agent's configuration file.
#include "base/text.hpp"
#include "commands/areas.hpp"
#include "commands/command_table.hpp"
#include "config/settings_store.hpp"
#include "config/workspace_root.hpp"
#include "hermes/agent_control.hpp"
#include "hermes/agent_start.hpp"
#include "hermes/hermes_config.hpp"
#include "hermes/mcp_readiness.hpp"

namespace meshlo::commands {

using config::SettingsStore;
using hermes::HermesState;

namespace {

// Gives the approved workspace root as text, or none when the settings hold no approved root.
// Preview and materialize both pass the result to `build_hermes_config` as it is, so a missing
// root is for the builder to handle and is not an error here.
std::optional<std::string> approved_root_text(const config::Settings& settings) {
    auto root = config::approved_workspace_root(settings);
    if (!root) return std::nullopt;
    return text::path_text(*root);
}

// Turns plain text into a JSON string, because `Answer::success` expects text that is JSON
// already. A path or a configuration file passed to it directly would reach the caller unquoted.
Answer text_answer(const std::string& text) { return Answer::success(json::compact(json::Value(text))); }

}  // namespace

void add_hermes_commands(CommandTable& t) {
    t.add_task("get_agent_status",
               [](const Call& c) { return json_answer(hermes::status_snapshot(c.state<HermesState>("hermesState"))); });
    t.add_task("start_agent", [](const Call& c) {
        // Start and restart take a shared handle on the agent state, where the status, chat and
        // cancel handlers only borrow a reference for the length of the call.
        auto state = c.shared_state<HermesState>("hermesState");
        auto& store = c.state<SettingsStore>("settings");
        return json_answer(hermes::start_agent(c.app(), state, store, c.arrival()));
    });
    t.add_task("send_chat_message", [](const Call& c) {
        auto text = c.arg<std::string>("text");
        return answer(hermes::send_chat_message(c.state<HermesState>("hermesState"), text));
    });
    t.add_task("cancel_current_task",
               [](const Call& c) { return answer(hermes::cancel_current_task(c.state<HermesState>("hermesState"))); });
    t.add_task("stop_agent", [](const Call& c) {
        // Nothing comes back from the stop, so the answer is null in every case and does not tell
        // the caller whether an agent was running.
        hermes::stop_agent(c.state<HermesState>("hermesState"), c.arrival());
        return null_answer();
    });
    t.add_task("restart_agent", [](const Call& c) {
        auto state = c.shared_state<HermesState>("hermesState");
        auto& store = c.state<SettingsStore>("settings");
        return json_answer(hermes::restart_agent(c.app(), state, store, c.arrival()));
    });
    t.add_sync("list_mcp_servers", uses_nothing, [](const Call&) {
        // Created as an array from the outset, so an empty catalogue is answered as [] and not as
        // null.
        json::Ordered list = json::Ordered::array();
        for (const auto& spec : hermes::list_mcp_servers()) list.push_back(hermes::to_json(spec));
        return Answer::success(json::compact(list));
    });
    // The settings and the workspace root are taken first, so that a keyring slow to answer
    // holds only the secrets.
    t.add_in_steps("check_mcp_readiness", reads({Resource::settings}), reads({Resource::secrets}),
                   [](const Call& c) -> FirstStep {
                       // A private copy of the settings, which lets the second step run without
                       // the settings claim. A save made after this point does not change the
                       // check already under way.
                       auto settings = config::current_settings(c.state<SettingsStore>("settings"));
                       // Only the fact that a root is approved goes on to the check, not its path.
                       // This has to be worked out before the list is moved out of `settings`
                       // below.
                       auto workspace = config::approved_workspace_root(settings) ? hermes::Workspace::approved
                                                                                  : hermes::Workspace::not_approved;
                       // The closure owns both values. `settings` is local to the first step and
                       // is gone by the time the second one runs, so nothing here may be captured
                       // by reference to it.
                       return [enabled = std::move(settings.enabledMcpServers), workspace] {
                           return json_answer(hermes::check_mcp_readiness(enabled, workspace));
                       };
                   });
    t.add_sync("preview_hermes_config", reads({Resource::settings}), [](const Call& c) {
        // The server list comes from the argument, not from the saved settings, so a selection can
        // be previewed before it is saved. Only the workspace root is taken from the store.
        auto enabled = c.arg<std::vector<std::string>>("enabled");
        auto settings = config::current_settings(c.state<SettingsStore>("settings"));
        auto text = hermes::build_hermes_config(enabled, approved_root_text(settings));
        return text ? text_answer(*text) : error_answer(text.error());
    });
    // Builds from the same inputs as the preview, then writes the result, hence the extra write
    // claim on the agent's configuration. The answer is the path of the written file, not its
    // text.
    t.add_sync("materialize_hermes_config", reads_writes({Resource::settings}, {Resource::agent_config}),
               [](const Call& c) {
                   auto enabled = c.arg<std::vector<std::string>>("enabled");
                   auto settings = config::current_settings(c.state<SettingsStore>("settings"));
                   auto text = hermes::build_hermes_config(enabled, approved_root_text(settings));
                   // Leaving here on a failed build means the write is never reached, and the
                   // existing configuration file stays as it was.
                   if (!text) return error_answer(text.error());
                   auto path = hermes::write_hermes_config(*text);
                   return path ? text_answer(text::path_text(*path)) : error_answer(path.error());
               });
}

}  // namespace meshlo::commands
