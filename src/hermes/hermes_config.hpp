#pragma once
// The agent's config.yaml: its MCP tool servers, written into the agent home.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace meshlo::hermes {

// "<app data>/hermes", given to the agent as HERMES_HOME. Fails with "resolve app config dir".
Result<std::filesystem::path> hermes_config_dir();

// Every "${HARLIX_FS_ROOT}" in `arg` replaced by the root; unchanged without one.
std::string substitute_fs_root(const std::string& arg, const std::optional<std::string>& root);

// The YAML document for the enabled servers. Fails with "serialize hermes config".
Result<std::string> build_hermes_config(const std::vector<std::string>& enabled, std::optional<std::string> root);

// Moves an existing config.yaml aside as "config.yaml.bak.<seconds>", writes the text and
// answers the file's path. Fails with "resolve app config dir", "create hermes config dir"
// or "write hermes config.yaml".
Result<std::filesystem::path> write_hermes_config(const std::string& text);

}  // namespace meshlo::hermes
