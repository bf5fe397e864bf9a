#pragma once
// The page's permissions for framework and plugin commands ("plugin:<area>|<command>"),
// compiled in from capabilities/*.json. The program's own commands need no grant.
// Fixed at start-up: every check answers the same on every thread.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace meshlo::framework::core {

struct Verdict {
    bool allowed = false;
    std::string refusal;  // the error answered to the page when not allowed
    explicit operator bool() const { return allowed; }
};

// "plugin:window|set_size" -> {"window", "set_size"}; nothing for the program's own
// command names.
struct PluginCommand {
    std::string_view plugin;
    std::string_view command;
};
std::optional<PluginCommand> split_plugin_key(std::string_view name);

// Where the calling page was loaded from: one of our embedded pages, or anywhere else.
enum class PageOrigin { embedded, remote };

// Whether the page of window `window_label` may call plugin `plugin`'s `command`. A refused
// call must run nothing.
Verdict check_permission(std::string_view window_label, std::string_view plugin, std::string_view command,
                         PageOrigin origin);

// The refusal for a granted command that this framework does not implement.
std::string not_offered(std::string_view plugin, std::string_view command);

// The opener scope: whether `url` may be opened.
bool opener_allows(std::string_view url);

// What an allowed "plugin:shell|execute" starts: the scope entry's program, or the
// sidecar of that name shipped beside the executable.
struct SpawnProgram {
    std::string program;
    bool sidecar = false;
};

// The process-spawn scope: the entry named `name` with this sidecar flag whose fixed
// arguments and validators `args` match, position by position and in number; otherwise
// the facility's refusal text.
std::expected<SpawnProgram, std::string> spawn_allows(std::string_view name, bool sidecar,
                                                      const std::vector<std::string>& args);

}  // namespace meshlo::framework::core
