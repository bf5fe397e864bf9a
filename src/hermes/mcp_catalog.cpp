#include "hermes/mcp_catalog.hpp"

#include <algorithm>
#include <array>

namespace meshlo::hermes {

std::span<const json::EnumName<McpTransport>> enum_names(std::type_identity<McpTransport>) {
    static constexpr std::array<json::EnumName<McpTransport>, 2> names{{
        {McpTransport::stdio, "stdio", "Stdio"},
        {McpTransport::http, "http", "Http"},
    }};
    return names;
}

std::span<const json::EnumName<McpRisk>> enum_names(std::type_identity<McpRisk>) {
    static constexpr std::array<json::EnumName<McpRisk>, 3> names{{
        {McpRisk::low, "low", "Low"},
        {McpRisk::medium, "medium", "Medium"},
        {McpRisk::high, "high", "High"},
    }};
    return names;
}

std::span<const json::EnumName<McpScope>> enum_names(std::type_identity<McpScope>) {
    static constexpr std::array<json::EnumName<McpScope>, 4> names{{
        {McpScope::local, "local", "Local"},
        {McpScope::remote, "remote", "Remote"},
        {McpScope::workspace, "workspace", "Workspace"},
        {McpScope::external, "external", "External"},
    }};
    return names;
}

std::span<const json::EnumName<McpReadinessStatus>> enum_names(std::type_identity<McpReadinessStatus>) {
    static constexpr std::array<json::EnumName<McpReadinessStatus>, 4> names{{
        {McpReadinessStatus::ready, "ready", "Ready"},
        {McpReadinessStatus::missing_secret, "missing_secret", "MissingSecret"},
        {McpReadinessStatus::unavailable, "unavailable", "Unavailable"},
        {McpReadinessStatus::unsupported, "unsupported", "Unsupported"},
    }};
    return names;
}

json::Ordered to_json(const McpServerSpec& s) {
    json::Ordered out = json::Ordered::object();
    out["id"] = s.id;
    out["label"] = s.label;
    out["category"] = s.category;
    out["transport"] = json::Ordered{{"type", json::json_name(s.transport)}};
    if (s.command) out["command"] = *s.command;
    if (!s.args.empty()) out["args"] = s.args;
    if (s.url) out["url"] = *s.url;
    if (!s.env.empty()) out["env"] = s.env;
    if (s.cwd) out["cwd"] = *s.cwd;
    if (!s.requiredSecrets.empty()) out["requiredSecrets"] = s.requiredSecrets;
    out["defaultEnabled"] = s.defaultEnabled;
    out["risk"] = json::json_name(s.risk);
    out["scope"] = json::json_name(s.scope);
    out["status"] = json::json_name(s.status);
    return out;
}

namespace {

McpServerSpec stdio_server(std::string id, std::string label, std::string category, std::string command,
                           std::vector<std::string> args, bool default_enabled, McpRisk risk, McpScope scope) {
    McpServerSpec s;
    s.id = std::move(id);
    s.label = std::move(label);
    s.category = std::move(category);
    s.transport = McpTransport::stdio;
    s.command = std::move(command);
    s.args = std::move(args);
    s.defaultEnabled = default_enabled;
    s.risk = risk;
    s.scope = scope;
    return s;
}

McpServerSpec http_server(std::string id, std::string label, std::string category, std::string url,
                          bool default_enabled, McpRisk risk, McpScope scope) {
    McpServerSpec s;
    s.id = std::move(id);
    s.label = std::move(label);
    s.category = std::move(category);
    s.transport = McpTransport::http;
    s.url = std::move(url);
    s.defaultEnabled = default_enabled;
    s.risk = risk;
    s.scope = scope;
    return s;
}

}  // namespace

std::vector<McpServerSpec> list_mcp_servers() {
    using enum McpRisk;
    std::vector<McpServerSpec> c;
    c.push_back(stdio_server("filesystem", "Filesystem", "Developer", "npx",
                             {"-y", "@modelcontextprotocol/server-filesystem", fs_root_placeholder}, true, low,
                             McpScope::workspace));
    c.push_back(stdio_server("git", "Git", "Developer", "npx", {"-y", "@modelcontextprotocol/server-git"}, true, low,
                             McpScope::local));
    auto github = http_server("github", "GitHub", "Developer", "https://api.githubcopilot.com/mcp/", true, medium,
                              McpScope::external);
    github.env = {{"GITHUB_PERSONAL_ACCESS_TOKEN", "${GITHUB_TOKEN}"}};
    github.requiredSecrets = {"GITHUB_TOKEN"};
    c.push_back(std::move(github));
    auto blender =
        stdio_server("blender", "Blender", "Creative", "python", {"-m", "blender_mcp"}, true, high, McpScope::local);
    blender.env = {{"BLENDER_MCP_HOST", "127.0.0.1"}, {"BLENDER_MCP_PORT", "9876"}};
    c.push_back(std::move(blender));
    auto figma =
        http_server("figma", "Figma", "Creative", "https://mcp.figma.com/mcp", true, medium, McpScope::external);
    figma.env = {{"FIGMA_PERSONAL_ACCESS_TOKEN", "${FIGMA_TOKEN}"}};
    figma.requiredSecrets = {"FIGMA_TOKEN"};
    c.push_back(std::move(figma));
    c.push_back(
        http_server("unreal", "Unreal Engine", "Creative", "http://127.0.0.1:5678/mcp", true, high, McpScope::local));
    c.push_back(stdio_server("chrome-devtools", "Chrome DevTools", "Developer", "npx",
                             {"-y", "chrome-devtools-mcp@latest"}, true, medium, McpScope::local));
    auto slack =
        http_server("slack", "Slack", "Communication", "https://mcp.slack.com/mcp", true, medium, McpScope::external);
    slack.env = {{"SLACK_BOT_TOKEN", "${SLACK_TOKEN}"}, {"SLACK_TEAM_ID", "${SLACK_TEAM_ID}"}};
    slack.requiredSecrets = {"SLACK_TOKEN", "SLACK_TEAM_ID"};
    c.push_back(std::move(slack));
    auto notion = http_server("notion", "Notion", "Productivity", "https://mcp.notion.com/mcp", false, medium,
                              McpScope::external);
    notion.env = {{"NOTION_TOKEN", "${NOTION_TOKEN}"}};
    notion.requiredSecrets = {"NOTION_TOKEN"};
    c.push_back(std::move(notion));
    c.push_back(
        http_server("context7", "Context7", "AI", "https://mcp.context7.com/mcp", false, low, McpScope::external));
    return c;
}

std::vector<std::reference_wrapper<const McpServerSpec>> select_enabled_servers(
    const std::vector<McpServerSpec>& catalogue, const std::vector<std::string>& enabled) {
    std::vector<std::reference_wrapper<const McpServerSpec>> out;
    for (const auto& spec : catalogue) {
        bool on =
            enabled.empty() ? spec.defaultEnabled : std::find(enabled.begin(), enabled.end(), spec.id) != enabled.end();
        if (on) out.emplace_back(spec);
    }
    return out;
}

}  // namespace meshlo::hermes
