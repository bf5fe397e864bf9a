#pragma once
// The framework and plugin commands the page may call ("plugin:<area>|<command>"), each
// checked against the capability of the calling window before anything runs.
#include <functional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "base/json.hpp"
#include "commands/command_table.hpp"
#include "framework/core/capabilities.hpp"
#include "framework/core/event_listeners.hpp"

namespace meshlo::framework::core {

struct PluginHost {
    App& app;
    EventListeners& listeners;
    std::function<void(const std::string& url)> open_url;  // the opener facility
};

// Whether `name` is a plugin key ("plugin:<area>|<command>") rather than one of the
// program's own command names.
bool is_plugin_command(std::string_view name);

// Answers the plugin call `name` exactly once, whatever its body throws.
void run_plugin_command(const PluginHost& host, Window& window, const std::string& name, json::Value args,
                        PageOrigin origin, const commands::Reply& reply);

}  // namespace meshlo::framework::core
