#pragma once
// The file-system steps the install and the rollback share.
#include <filesystem>

#include "base/error.hpp"

namespace meshlo::runtime {

// Following links; any error counts as absent.
bool path_exists(const std::filesystem::path& p);

// Fails with the OS text.
Result<> rename_folder(const std::filesystem::path& from, const std::filesystem::path& to);

// `incoming` becomes `current`. The old current, if there is one, is first moved to `aside`
// and goes back should the second move fail. Answers whether there was an old current.
Result<bool> swap_into_current(const std::filesystem::path& incoming, const std::filesystem::path& current,
                               const std::filesystem::path& aside);

}  // namespace meshlo::runtime
