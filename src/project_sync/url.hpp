#pragma once
// Absolute addresses read the way the URL standard reads them, for the schemes a download
// can use: http and https in full (host in normal form: a domain in lower case, IPv4 in
// dotted decimal whatever its written form, IPv6 as its eight pieces). Any other scheme is
// only recognised by name. Hosts outside ASCII are not read (no IDNA).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace meshlo::project_sync {

enum class HostKind { none, domain, ipv4, ipv6 };

struct Url {
    std::string scheme;  // lower case
    HostKind host_kind = HostKind::none;
    std::string host;  // serialised: "example.com", "127.0.0.1", "[::1]"
    std::uint32_t ipv4 = 0;
    std::array<std::uint16_t, 8> ipv6{};
    std::string userinfo;               // "user:pass", percent-encoded; empty when none
    std::optional<std::uint16_t> port;  // none when absent or the scheme's default
    std::string path_and_query;         // "/a/b?q", percent-encoded, dot segments resolved

    // The address to fetch: scheme, authority, path and query; the fragment is never sent.
    std::string fetch_address() const;
};

// Fails (with a short reason) on relative references and malformed http(s) addresses.
Result<Url> parse_url(std::string_view text);

}  // namespace meshlo::project_sync
