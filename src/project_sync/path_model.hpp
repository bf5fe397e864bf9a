#pragma once
// Paths as the pull reads them, whatever the system: `/` and `\` both separate components;
// a leading drive ("C:"), a share or device prefix ("\\server\share", "\\?\", "\\.\") and a
// leading separator (the root) are components of their own.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace meshlo::project_sync {

struct SplitPath {
    bool has_prefix = false;                   // a drive, share or device prefix
    bool rooted = false;                       // a separator stands at the start (after any prefix)
    std::vector<std::string_view> components;  // the rest, empty components left out
};

bool is_separator(char c);
SplitPath split_path(std::string_view text);

// `base` joined with each component in turn.
std::filesystem::path join(std::filesystem::path base, const std::vector<std::string_view>& components);

}  // namespace meshlo::project_sync
