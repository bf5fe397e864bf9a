#pragma once
// Opening below a folder without leaving it. The folder is held as a handle, so that what a
// path names cannot change between a check and the use that follows it: each step below it
// is taken without following a link, or the kernel keeps the whole walk beneath it.
#include <filesystem>
#include <string_view>
#include <sys/stat.h>

#include "base/error.hpp"
#include "base/unique_fd.hpp"

namespace meshlo::platform {

// Opens a folder by its full path (a canonical one: links in it are followed), as a handle
// that can only be opened below (O_PATH).
Result<UniqueFd> open_folder_path(const std::filesystem::path& path);

// Opens the folder `name` inside `parent` the same way; a link there fails (ENOTDIR).
Result<UniqueFd> open_child_folder(int parent, std::string_view name);

enum class Links { follow, no_follow };

// The metadata of `name` inside `parent`; with Links::no_follow of a link itself when it is
// one. A failure carries the OS code (ENOENT when nothing is there).
Result<struct stat> stat_child(int parent, std::string_view name, Links links);

// Opens `relative` below `folder` (openat2 with RESOLVE_BENEATH): a "..", an absolute link or
// a link that climbs out on the way fails with EXDEV, as does any magic link of /proc.
// `flags` are open(2) flags; close-on-exec is added. A failure carries the OS code.
Result<UniqueFd> open_beneath(int folder, const std::filesystem::path& relative, int flags);

}  // namespace meshlo::platform
