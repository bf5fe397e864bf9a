#pragma once
// The built-in catalogue of MCP tool servers and the rule that picks the enabled ones.
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace meshlo::hermes {

enum class McpTransport { stdio, http };
enum class McpRisk { low, medium, high };
enum class McpScope { local, remote, workspace, external };
enum class McpReadinessStatus { ready, missing_secret, unavailable, unsupported };

std::span<const json::EnumName<McpTransport>> enum_names(std::type_identity<McpTransport>);
std::span<const json::EnumName<McpRisk>> enum_names(std::type_identity<McpRisk>);
std::span<const json::EnumName<McpScope>> enum_names(std::type_identity<McpScope>);
std::span<const json::EnumName<McpReadinessStatus>> enum_names(std::type_identity<McpReadinessStatus>);

// Each member has its default, so that an entry names only what it has.
struct McpServerSpec {
    std::string id;
    std::string label;
    std::string category;
    McpTransport transport = McpTransport::stdio;
    std::optional<std::string> command = std::nullopt;
    std::vector<std::string> args = {};
    std::optional<std::string> url = std::nullopt;
    std::map<std::string, std::string> env = {};
    std::optional<std::string> cwd = std::nullopt;
    std::vector<std::string> requiredSecrets = {};
    bool defaultEnabled = false;
    McpRisk risk = McpRisk::low;
    McpScope scope = McpScope::local;
    McpReadinessStatus status = McpReadinessStatus::ready;
};
// Absent optionals and empty lists and maps are left out.
json::Ordered to_json(const McpServerSpec& spec);

inline constexpr const char* fs_root_placeholder = "${HARLIX_FS_ROOT}";

// The ten entries, built afresh on every call.
std::vector<McpServerSpec> list_mcp_servers();

// The entries whose ids `enabled` lists (exact comparison), or the default-enabled ones
// when it is empty; in catalogue order.
std::vector<std::reference_wrapper<const McpServerSpec>> select_enabled_servers(
    const std::vector<McpServerSpec>& catalogue, const std::vector<std::string>& enabled);

}  // namespace meshlo::hermes
