#pragma once
// Whether the enabled tool servers can work on this machine: an approved workspace, their
// credentials in the credential store, their command on PATH, and for a server on this
// machine's loopback address, something listening there.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "hermes/mcp_catalog.hpp"

namespace meshlo::hermes {

struct McpReadiness {
    std::string id;
    McpReadinessStatus status = McpReadinessStatus::ready;
    std::vector<std::string> reasons;
};
const json::Record<McpReadiness>& record_of(std::type_identity<McpReadiness>);

// True when PATH (never the current folder) holds an executable file of that name.
bool command_on_path(const std::string& command);

// The host and port of a plain-http address on this machine (127.0.0.1 or localhost), or none.
struct LoopbackAddress {
    std::string authority;  // "127.0.0.1:5678", as the address wrote it
    std::uint16_t port = 0;
};
std::optional<LoopbackAddress> loopback_address(std::string_view url);

// Whether something accepts a TCP connection on 127.0.0.1 at that port within the deadline.
bool loopback_accepts(std::uint16_t port, std::chrono::milliseconds deadline);
inline constexpr std::chrono::milliseconds loopback_deadline{300};

// Whether the user has approved a workspace folder; servers of workspace scope need one.
enum class Workspace { approved, not_approved };

McpReadiness mcp_server_readiness(const McpServerSpec& spec, Workspace workspace);

// One record per enabled server, in catalogue order.
std::vector<McpReadiness> check_mcp_readiness(const std::vector<std::string>& enabled, Workspace workspace);

// The enabled, default-enabled servers of workspace scope that are not ready.
std::vector<McpReadiness> check_baseline_mcp(const std::vector<std::string>& enabled, Workspace workspace);

}  // namespace meshlo::hermes
