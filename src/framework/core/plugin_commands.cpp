/*
 * Runs a plugin call from the page in a fixed order: split the key, check the calling window's
 * permission, find the body in a table, run it and reply. Each step that fails replies with its
 * own error and returns, so later steps can rely on the earlier ones. The bodies read their
 * arguments by name from the Call and act on the application only through the PluginHost.
 */
#include "framework/core/plugin_commands.hpp"

#include <cstdint>
#include <map>

#include "framework/core/app_config.hpp"
#include "framework/core/capabilities.hpp"

namespace meshlo::framework::core {

namespace {

using commands::Answer;
using commands::Call;

using PluginBody = std::function<Answer(const PluginHost&, const Call&)>;

// emit_to's target: a window label, or an object naming one under "label".
std::string target_label(const json::Value& target) {
    // Both "overlay" and {"label":"overlay"} give "overlay".
    if (target.is_string()) return target.get<std::string>();
    if (target.is_object() && target.contains("label") && target["label"].is_string())
        return target["label"].get<std::string>();
    // Any other shape is no error: it gives an empty label, which emit_to compares like the rest.
    return {};
}

const std::map<std::string, PluginBody, std::less<>>& offered() {
    // Built once, on the first call. The keys leave out the "plugin:" prefix.
    static const std::map<std::string, PluginBody, std::less<>> table = {
        {"event|listen",
         [](const PluginHost& h, const Call& c) {
             auto event = c.arg<std::string>("event");
             auto handler = c.arg<std::uint64_t>("handler");
             h.listeners.add(event, handler);
             // The page's own handler number is the listener id: handler 7 is answered with 7, and
             // unlisten expects that 7 as "eventId".
             return Answer::success(std::to_string(handler));
         }},
        {"event|unlisten",
         [](const PluginHost& h, const Call& c) {
             auto event = c.arg<std::string>("event");
             auto id = c.arg<std::uint64_t>("eventId");
             h.listeners.remove(event, id);
             return commands::null_answer();
         }},
        {"event|emit",
         [](const PluginHost& h, const Call& c) {
             auto event = c.arg<std::string>("event");
             auto payload = c.arg<json::Value>("payload");
             h.app.emit(event, payload.dump());
             return commands::null_answer();
         }},
        {"event|emit_to",
         [](const PluginHost& h, const Call& c) {
             auto target = c.arg<json::Value>("target");
             auto event = c.arg<std::string>("event");
             auto payload = c.arg<json::Value>("payload");
             // Only the calling window can be reached. Another label emits nothing, yet the call
             // still succeeds with null.
             if (target_label(target) == c.window().label()) h.app.emit(event, payload.dump());
             return commands::null_answer();
         }},
        {"app|name", [](const PluginHost&, const Call&) { return commands::json_answer(app_config().package.name); }},
        {"app|version",
         [](const PluginHost&, const Call&) { return commands::json_answer(app_config().package.version); }},
        {"opener|open_url",
         [](const PluginHost& h, const Call& c) {
             auto url = c.arg<std::string>("url");
             // The permission check covered the command's name alone; the url is an argument and
             // has to pass the opener scope here.
             if (!opener_allows(url)) return Answer::failure("Not allowed to open url " + url);
             h.open_url(url);
             return commands::null_answer();
         }},
    };
    return table;
}

}  // namespace

bool is_plugin_command(std::string_view name) { return split_plugin_key(name).has_value(); }

void run_plugin_command(const PluginHost& host, Window& window, const std::string& name, json::Value args,
                        PageOrigin origin, const commands::Reply& reply) {
    auto key = split_plugin_key(name);
    if (!key) {
        reply(Answer::failure(commands::CommandTable::not_found(name)));
        return;
    }
    // Checked before the table is searched, so a command without a grant gets the refusal whether
    // or not it is implemented.
    auto verdict = check_permission(window.label(), key->plugin, key->command, origin);
    if (!verdict) {
        reply(Answer::failure(verdict.refusal));
        return;
    }
    // For "plugin:event|listen" this joins "event" and "listen" into the table key "event|listen".
    std::string area_command = std::string(key->plugin) + "|" + std::string(key->command);
    auto it = offered().find(area_command);
    if (it == offered().end()) {
        reply(Answer::failure(not_offered(key->plugin, key->command)));
        return;
    }
    Call call(host.app, name, std::move(args), &window);
    // The body is handed over as a callable, not called here, so that an exception is raised
    // inside answer_of and still becomes a reply.
    reply(commands::answer_of(name, [&] { return it->second(host, call); }));
}

}  // namespace meshlo::framework::core
