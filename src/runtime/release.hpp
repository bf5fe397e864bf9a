#pragma once
// The agent project's latest release from its release feed, and the one asset that the
// managed install can use on Linux x86_64.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/http.hpp"
#include "base/json.hpp"

namespace meshlo::runtime {

struct GithubAsset {
    std::string name;
    std::string browser_download_url;
    std::uint64_t size = 0;
};

struct GithubRelease {
    std::string tag_name;
    std::optional<std::string> name;  // the feed sends null for a release without a title
    std::optional<std::string> html_url;
    std::vector<GithubAsset> assets;
};

const json::Record<GithubAsset>& record_of(std::type_identity<GithubAsset>);
const json::Record<GithubRelease>& record_of(std::type_identity<GithubRelease>);

struct LatestHermesRelease {
    std::string tag_name;
    std::optional<std::string> name;
    std::optional<std::string> html_url;
    std::optional<std::string> install_asset_name;
    std::optional<std::string> install_asset_url;
    std::optional<std::string> note;
    bool installable = false;
};

// The feed record is small; a larger reply is refused rather than held in memory.
inline constexpr std::size_t max_release_record_bytes = 8uz * 1024 * 1024;
// Abort an exchange that moves under a byte a second for this long.
inline constexpr long http_stall_timeout_s = 60;
inline constexpr long http_connect_timeout_ms = 30'000;
inline http::GetLimits release_get_limits(std::size_t max_body_bytes) {
    return {http_connect_timeout_ms, http_stall_timeout_s, max_body_bytes};
}

// One GET of the release feed (endpoints().release_feed); fails with the HTTP client's text.
Result<LatestHermesRelease> fetch_latest_hermes_release();

// The first asset that passes every test, or the note why none does.
LatestHermesRelease select_linux_asset(GithubRelease release);

// Whether an asset name is the program itself: it ends in no archive, package, checksum,
// signature or text extension ("hermes-agent-linux-x86_64-v0.5.0" is; "x.tar.gz", "x.sha256" are not).
// Letter case is ignored.
bool is_bare_executable_name(std::string_view name);

}  // namespace meshlo::runtime
