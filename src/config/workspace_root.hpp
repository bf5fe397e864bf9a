#pragma once
// The approved workspace root: the existing folder that `workspaceRoot` names, in its
// canonical form, worked out anew on every use.
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "config/settings.hpp"
#include "config/settings_store.hpp"

namespace meshlo::config {

std::optional<std::filesystem::path> approved_workspace_root(const Settings& settings);

// Validates `path`, stores its canonical form and answers the saved record.
Result<Settings> set_workspace_root(SettingsStore& store, const std::string& path);

}  // namespace meshlo::config
