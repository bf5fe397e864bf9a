#pragma once
// Telling the agent runtime apart from other programs called hermes, and learning its version.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "runtime/metadata.hpp"
#include "runtime/runtime_status.hpp"

namespace meshlo::runtime {

// Runs the program once; its answer text, or "command [...] exited with no usable output",
// the start failure's OS text, or "command [...] timed out".
Result<std::string> probe_hermes_command(const std::filesystem::path& program, const std::vector<std::string>& args);

// The text up to the first line feed, trimmed.
std::string first_output_line(std::string_view text);

// The first line of the runtime's version output, or one of the validation messages.
Result<std::string> validate_hermes_binary_path(const std::filesystem::path& path);

std::string normalize_hermes_version(std::string_view version);
bool same_hermes_version(std::string_view a, std::string_view b);

// Whether the record names a previous copy that exists.
bool rollback_available(const RuntimeMetadata& record);

// The status of one candidate, accepted or not. Never fails.
HermesRuntimeStatus evaluate_runtime_candidate(const std::filesystem::path& candidate, RuntimePathSource route,
                                               const std::optional<std::string>& configured,
                                               const RuntimeMetadata& record);

}  // namespace meshlo::runtime
