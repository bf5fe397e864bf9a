#pragma once
// The update manifest the maker's API serves, and the release it offers this platform.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "updater/semver.hpp"

namespace meshlo::updater {

// Tried in this order; the first entry with both an address and a signature is used.
inline constexpr std::array<const char*, 2> platform_keys = {"linux-x86_64-appimage", "linux-x86_64"};

struct Release {
    std::string version;  // as the manifest writes it
    SemVer semver;
    std::optional<std::string> notes;
    std::string url;        // of the installer
    std::string signature;  // base64 of a minisign signature file
};

// Reads a manifest body. Fails when it is not a usable manifest (bad version, bad date, no
// address and signature for any platform key of this build).
Result<Release> read_manifest(std::string_view body);

}  // namespace meshlo::updater
