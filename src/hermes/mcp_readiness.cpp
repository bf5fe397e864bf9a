/*
 * Works out, for each enabled tool server, whether it can be used now and, if not, why. A check
 * runs from cheap to costly: workspace approval, then stored credentials, then the command on PATH
 * or a short connection attempt to a local port. The first two return early, so a record carries
 * reasons of one kind. Nothing is cached here, so each call looks at the machine afresh.
 */
#include "hermes/mcp_readiness.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>

#include "base/unique_fd.hpp"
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

std::optional<LoopbackAddress> loopback_address(std::string_view url) {
    constexpr std::string_view scheme = "http://";
    if (!url.starts_with(scheme)) return std::nullopt;
    url.remove_prefix(scheme.size());
    std::string_view authority = url.substr(0, url.find_first_of("/?#"));
    auto colon = authority.rfind(':');
    // Without a colon the position is npos, and substr then takes the whole authority as the host.
    std::string_view host = authority.substr(0, colon);
    if (host != "127.0.0.1" && host != "localhost") return std::nullopt;
    // Port 80, the http default, stands when the address names none.
    LoopbackAddress address{std::string(authority), 80};
    if (colon != std::string_view::npos) {
        std::string_view digits = authority.substr(colon + 1);
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), address.port);
        // The whole text after the colon must be a port from 1 to 65535: an empty one, "56x" and
        // "70000" all give no address.
        if (error != std::errc{} || end != digits.data() + digits.size() || address.port == 0) return std::nullopt;
    }
    return address;
}

bool loopback_accepts(std::uint16_t port, std::chrono::milliseconds deadline) {
    // Non-blocking, so connect returns at once and the wait is bounded by poll; close-on-exec
    // keeps the descriptor out of programs started meanwhile.
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return true;
    // EINPROGRESS means the connection is still being made; another error is final.
    if (errno != EINPROGRESS) return false;
    pollfd waiting{.fd = fd.get(), .events = POLLOUT, .revents = 0};
    // A timeout gives 0 and an error -1, and both count as not listening.
    if (::poll(&waiting, 1, static_cast<int>(deadline.count())) != 1) return false;
    // A refused connection also ends the poll, so the socket's pending error has to be read to
    // tell success from failure.
    int failure = 0;
    socklen_t size = sizeof failure;
    return ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &failure, &size) == 0 && failure == 0;
}

McpReadiness mcp_server_readiness(const McpServerSpec& spec, Workspace workspace) {
    McpReadiness r{spec.id, McpReadinessStatus::ready, {}};
    if (workspace == Workspace::not_approved && spec.scope == McpScope::workspace) {
        r.status = McpReadinessStatus::unavailable;
        r.reasons.push_back("workspace folder not approved (Settings \u2192 Provider \u2192 Workspace folder)");
        return r;
    }
    for (const auto& name : spec.requiredSecrets) {
        auto stored = config::read_secret(name);
        // A store that cannot be read counts like an absent credential. The loop goes on, so slack
        // with neither credential stored gets two reasons.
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
    // A hosted server is never contacted; one on this machine must at least be listening.
    if (auto address = spec.url ? loopback_address(*spec.url) : std::nullopt;
        spec.transport == McpTransport::http && address && !loopback_accepts(address->port, loopback_deadline)) {
        r.status = McpReadinessStatus::unavailable;
        r.reasons.push_back("nothing is listening at " + address->authority);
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
        // An explicit list can enable servers that are off by default, so the default flag is
        // tested again here.
        if (!spec.defaultEnabled || spec.scope != McpScope::workspace) continue;
        auto r = mcp_server_readiness(spec, workspace);
        if (r.status != McpReadinessStatus::ready) out.push_back(std::move(r));
    }
    return out;
}

}  // namespace meshlo::hermes
