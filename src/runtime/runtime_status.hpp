/*
 * Carries the outcome of a runtime search as a plain value: the code that tests a candidate fills
 * it, the update check amends it, and the JSON record turns it into keys. A default-built status
 * already means that no runtime was found.
 */
#pragma once
// The one answer the runtime manager gives about the agent runtime, and the route by
// which a runtime was found.
#include <array>
#include <optional>
#include <span>
#include <string>

#include "base/json.hpp"

namespace meshlo::runtime {

enum class RuntimePathSource { configured, sidecar, path, native_windows, wsl, managed, missing };

std::span<const json::EnumName<RuntimePathSource>> enum_names(std::type_identity<RuntimePathSource>);

// Read installed, not resolvedPath, to learn whether a runtime was accepted: a rejected candidate
// keeps its path here while pathSource says missing.
struct HermesRuntimeStatus {
    bool installed = false;
    bool missing = true;
    std::optional<std::string> configuredPath;
    RuntimePathSource pathSource = RuntimePathSource::missing;
    std::optional<std::string> resolvedPath;
    std::optional<std::string> wslDistro;
    std::optional<std::string> currentVersion;
    std::optional<std::string> latestVersion;
    bool updateAvailable = false;
    bool installing = false;
    std::optional<std::string> lastCheckedAt;
    std::optional<std::string> lastError;
    bool canStart = false;
    std::string fixAction;
    bool rollbackAvailable = false;
    std::optional<std::string> releaseUrl;
    std::optional<std::string> installAssetName;
    std::optional<std::string> hermesUpdateCheck;
    bool operator==(const HermesRuntimeStatus&) const = default;
};

const json::Record<HermesRuntimeStatus>& record_of(std::type_identity<HermesRuntimeStatus>);

// Values for fixAction: an accepted candidate gets fix_start, a rejected one fix_choose_binary.
inline constexpr const char* fix_start = "start_hermes";
inline constexpr const char* fix_choose_binary = "choose_hermes_binary";
inline constexpr const char* fix_install_or_choose = "install_or_choose";

}  // namespace meshlo::runtime
