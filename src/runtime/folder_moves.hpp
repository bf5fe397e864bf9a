#pragma once
// The file-system steps the install and the rollback share.
#include <filesystem>

#include "base/error.hpp"

namespace meshlo::runtime {

// Following links; any error counts as absent.
bool path_exists(const std::filesystem::path& p);

// Fails with the OS text.
Result<> rename_folder(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace meshlo::runtime
