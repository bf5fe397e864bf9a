#pragma once
// The framework and plugin commands the page may call ("plugin:<area>|<command>"), each
// checked against the capability of the calling window before anything runs.
#include <functional>
#include <string>

#include "base/json.hpp"
#include "commands/command_table.hpp"
#include "app/app.hpp"
#include "framework/core/event_listeners.hpp"

namespace meshlo::framework {

struct PluginHost {
    App& app;
    EventListeners& listeners;
    std::function<void(const std::string& url)> open_url;  // the opener facility
};

// Answers the call when `name` is a plugin key and returns true; false for the program's
// own command names. `page_is_local`: the calling page is one of our embedded pages.
bool run_plugin_command(const PluginHost& host, Window& window, const std::string& name, const json::Value& args,
                        bool page_is_local, const commands::Reply& reply);

}  // namespace meshlo::framework
