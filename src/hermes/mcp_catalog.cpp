/*
 * Holds the fixed table of tool servers that the rest of the agent code works from, together with
 * the JSON names of its enums and the JSON form of an entry. Configuration and readiness checks
 * both call list_mcp_servers, keep the result in a local, and pass it to select_enabled_servers,
 * which hands back references into it. Catalogue order therefore decides the order of servers in
 * the YAML and of the readiness records.
 */
#include "hermes/mcp_catalog.hpp"

#include <algorithm>
#include <array>

namespace meshlo::hermes {

// The type_identity argument carries no data; it lets one function name serve a separate table per
// enum. The table is static, so the returned span outlives the call.
std::span<const json::EnumName<McpTransport>> enum_names(std::type_identity<McpTransport>) {
    static constexpr std::array<json::EnumName<McpTransport>, 2> names{{
        {McpTransport::stdio, "stdio", "Stdio"},
        {McpTransport::http, "http", "Http"},
    }};
    return names;
}

std::span<const json::EnumName<McpRisk>> enum_names(std::type_identity<McpRisk>) {
    // The array size is part of the type: a new risk level needs both a row and a higher count.
    static constexpr std::array<json::EnumName<McpRisk>, 3> names{{
        {McpRisk::low, "low", "Low"},
        {McpRisk::medium, "medium", "Medium"},
        {McpRisk::high, "high", "High"},
    }};
    return names;
}

std::span<const json::EnumName<McpScope>> enum_names(std::type_identity<McpScope>) {
    // Of these scopes, workspace is the one mcp_readiness.cpp acts on: it makes a server depend on
    // an approved folder.
    static constexpr std::array<json::EnumName<McpScope>, 4> names{{
        {McpScope::local, "local", "Local"},
        {McpScope::remote, "remote", "Remote"},
        {McpScope::workspace, "workspace", "Workspace"},
        {McpScope::external, "external", "External"},
    }};
    return names;
}

std::span<const json::EnumName<McpReadinessStatus>> enum_names(std::type_identity<McpReadinessStatus>) {
    // These names serve both a catalogue entry's status and the result of a readiness check.
    static constexpr std::array<json::EnumName<McpReadinessStatus>, 4> names{{
        {McpReadinessStatus::ready, "ready", "Ready"},
        {McpReadinessStatus::missing_secret, "missing_secret", "MissingSecret"},
        {McpReadinessStatus::unavailable, "unavailable", "Unavailable"},
        {McpReadinessStatus::unsupported, "unsupported", "Unsupported"},
    }};
    return names;
}

// Builds the object by hand rather than through a json::Record, since the transport is nested and
// several keys depend on whether there is anything to show.
json::Ordered to_json(const McpServerSpec& s) {
    json::Ordered out = json::Ordered::object();
    out["id"] = s.id;
    out["label"] = s.label;
    out["category"] = s.category;
    // Written as an object with a type key, so a stdio server gives {"type":"stdio"} rather than a
    // bare string.
    out["transport"] = json::Ordered{{"type", json::json_name(s.transport)}};
    if (s.command) out["command"] = *s.command;
    if (!s.args.empty()) out["args"] = s.args;
    if (s.url) out["url"] = *s.url;
    // These are the catalogue's own values, so a credential shows as its placeholder, such as
    // "${FIGMA_TOKEN}".
    if (!s.env.empty()) out["env"] = s.env;
    if (s.cwd) out["cwd"] = *s.cwd;
    if (!s.requiredSecrets.empty()) out["requiredSecrets"] = s.requiredSecrets;
    out["defaultEnabled"] = s.defaultEnabled;
    out["risk"] = json::json_name(s.risk);
    out["scope"] = json::json_name(s.scope);
    // This is the entry's own field, which no catalogue entry sets, so it reads "ready" for them
    // whatever a readiness check finds; that result is kept in McpReadiness.
    out["status"] = json::json_name(s.status);
    return out;
}

std::vector<McpServerSpec> list_mcp_servers() {
    using enum McpTransport;
    using enum McpRisk;
    using enum McpScope;
    // Designated initialisers must follow the member order of McpServerSpec, and members left out
    // keep their defaults. Stdio entries give a command and args, http entries a url. Where env
    // refers to a credential, requiredSecrets must list the same name, because the readiness check
    // reads only that list: github sets GITHUB_PERSONAL_ACCESS_TOKEN from "${GITHUB_TOKEN}" and
    // requires "GITHUB_TOKEN". The filesystem entry alone uses the root placeholder and has
    // workspace scope.
    return {
        {.id = "filesystem",
         .label = "Filesystem",
         .category = "Developer",
         .transport = stdio,
         .command = "npx",
         .args = {"-y", "@modelcontextprotocol/server-filesystem", fs_root_placeholder},
         .defaultEnabled = true,
         .risk = low,
         .scope = workspace},
        {.id = "git",
         .label = "Git",
         .category = "Developer",
         .transport = stdio,
         .command = "npx",
         .args = {"-y", "@modelcontextprotocol/server-git"},
         .defaultEnabled = true,
         .risk = low,
         .scope = local},
        {.id = "github",
         .label = "GitHub",
         .category = "Developer",
         .transport = http,
         .url = "https://api.githubcopilot.com/mcp/",
         .env = {{"GITHUB_PERSONAL_ACCESS_TOKEN", "${GITHUB_TOKEN}"}},
         .requiredSecrets = {"GITHUB_TOKEN"},
         .defaultEnabled = true,
         .risk = medium,
         .scope = external},
        {.id = "blender",
         .label = "Blender",
         .category = "Creative",
         .transport = stdio,
         .command = "python",
         .args = {"-m", "blender_mcp"},
         .env = {{"BLENDER_MCP_HOST", "127.0.0.1"}, {"BLENDER_MCP_PORT", "9876"}},
         .defaultEnabled = true,
         .risk = high,
         .scope = local},
        {.id = "figma",
         .label = "Figma",
         .category = "Creative",
         .transport = http,
         .url = "https://mcp.figma.com/mcp",
         .env = {{"FIGMA_PERSONAL_ACCESS_TOKEN", "${FIGMA_TOKEN}"}},
         .requiredSecrets = {"FIGMA_TOKEN"},
         .defaultEnabled = true,
         .risk = medium,
         .scope = external},
        {.id = "unreal",
         .label = "Unreal Engine",
         .category = "Creative",
         .transport = http,
         .url = "http://127.0.0.1:5678/mcp",
         .defaultEnabled = true,
         .risk = high,
         .scope = local},
        {.id = "chrome-devtools",
         .label = "Chrome DevTools",
         .category = "Developer",
         .transport = stdio,
         .command = "npx",
         .args = {"-y", "chrome-devtools-mcp@latest"},
         .defaultEnabled = true,
         .risk = medium,
         .scope = local},
        {.id = "slack",
         .label = "Slack",
         .category = "Communication",
         .transport = http,
         .url = "https://mcp.slack.com/mcp",
         .env = {{"SLACK_BOT_TOKEN", "${SLACK_TOKEN}"}, {"SLACK_TEAM_ID", "${SLACK_TEAM_ID}"}},
         .requiredSecrets = {"SLACK_TOKEN", "SLACK_TEAM_ID"},
         .defaultEnabled = true,
         .risk = medium,
         .scope = external},
        {.id = "notion",
         .label = "Notion",
         .category = "Productivity",
         .transport = http,
         .url = "https://mcp.notion.com/mcp",
         .env = {{"NOTION_TOKEN", "${NOTION_TOKEN}"}},
         .requiredSecrets = {"NOTION_TOKEN"},
         .defaultEnabled = false,
         .risk = medium,
         .scope = external},
        {.id = "context7",
         .label = "Context7",
         .category = "AI",
         .transport = http,
         .url = "https://mcp.context7.com/mcp",
         .defaultEnabled = false,
         .risk = low,
         .scope = external},
    };
}

// The result refers to elements of the catalogue, so the caller must keep that vector alive and
// unchanged while using it; passing a temporary would leave the references dangling.
std::vector<std::reference_wrapper<const McpServerSpec>> select_enabled_servers(
    const std::vector<McpServerSpec>& catalogue, const std::vector<std::string>& enabled) {
    std::vector<std::reference_wrapper<const McpServerSpec>> out;
    for (const auto& spec : catalogue) {
        // An empty list means the defaults, not no servers: here that gives eight entries, without
        // notion and context7. A list that is not empty replaces the defaults entirely, so
        // {"notion", "git"} gives git and then notion. Unknown ids match nothing, and an id listed
        // twice still selects its entry once.
        bool on =
            enabled.empty() ? spec.defaultEnabled : std::find(enabled.begin(), enabled.end(), spec.id) != enabled.end();
        if (on) out.emplace_back(spec);
    }
    return out;
}

}  // namespace meshlo::hermes
