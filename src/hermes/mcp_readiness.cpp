#include "hermes/mcp_readiness.hpp"

#include "config/secrets.hpp"
#include "platform/path_search.hpp"

namespace meshlo::hermes {

const json::Record<McpReadiness>& record_of(std::type_identity<McpReadiness>) {
    static const auto r = json::Record<McpReadiness>("McpReadiness", [] { return McpReadiness{}; })
                              .field("id", &McpReadiness::id)
                              .field("status", &McpReadiness::status)
                              .field("reasons", &McpReadiness::reasons);
    return r;
}

bool command_on_path(const std::string& command) { return platform::find_executable_on_path(command).has_value(); }

McpReadiness mcp_server_readiness(const McpServerSpec& spec, Workspace workspace) {
    McpReadiness r{spec.id, McpReadinessStatus::ready, {}};
    if (workspace == Workspace::not_approved && spec.scope == McpScope::workspace) {
        r.status = McpReadinessStatus::unavailable;
        r.reasons.push_back("workspace folder not approved (Settings \u2192 Provider \u2192 Workspace folder)");
        return r;
    }
    for (const auto& name : spec.requiredSecrets) {
        auto stored = config::read_secret(name);
        if (!stored || !stored->has_value()) r.reasons.push_back("missing secret: " + name);
    }
    if (!r.reasons.empty()) {
        r.status = McpReadinessStatus::missing_secret;
        return r;
    }
    if (spec.transport == McpTransport::stdio && spec.command && !command_on_path(*spec.command)) {
        r.status = McpReadinessStatus::unavailable;
        r.reasons.push_back("command not found on PATH: " + *spec.command);
    }
    return r;
}

std::vector<McpReadiness> check_mcp_readiness(const std::vector<std::string>& enabled, Workspace workspace) {
    auto catalogue = list_mcp_servers();
    std::vector<McpReadiness> out;
    for (const McpServerSpec& spec : select_enabled_servers(catalogue, enabled))
        out.push_back(mcp_server_readiness(spec, workspace));
    return out;
}

std::vector<McpReadiness> check_baseline_mcp(const std::vector<std::string>& enabled, Workspace workspace) {
    auto catalogue = list_mcp_servers();
    std::vector<McpReadiness> out;
    for (const McpServerSpec& spec : select_enabled_servers(catalogue, enabled)) {
        if (!spec.defaultEnabled || spec.scope != McpScope::workspace) continue;
        auto r = mcp_server_readiness(spec, workspace);
        if (r.status != McpReadinessStatus::ready) out.push_back(std::move(r));
    }
    return out;
}

}  // namespace meshlo::hermes
