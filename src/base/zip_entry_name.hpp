#pragma once
// Which zip entry names may be unpacked into a folder: a relative path that never leaves it,
// read as the systems that make archives read it, so that `/` and `\` both separate
// components and a drive, share, device or root prefix is never relative.
#include <optional>
#include <string_view>
#include <vector>

#include "base/zip.hpp"

namespace meshlo::zip {

// How a safe name may end.
enum class NameEnd {
    any,        // also in "." or "..", or empty: the name may stand for a folder, the top one too
    file_name,  // in an ordinary component, the name of the file to write
};

// The name unchanged when it is safe: no NUL, no leading separator (root, share or device),
// no drive letter with its colon, and no ".." that climbs above the top, counting each
// ordinary component one level down and "." as none; none otherwise.
std::optional<std::string_view> safe_entry_name(std::string_view name, NameEnd end);

// The same for a read entry, whose stored name may hold a NUL the reader shows as a blank.
bool has_safe_name(const EntryInfo& entry, NameEnd end);

// The levels of a safe name below the top: "." and empty components dropped, each ".."
// taking away the level before it; none when the name is not safe.
std::optional<std::vector<std::string_view>> entry_levels(std::string_view name);

}  // namespace meshlo::zip
