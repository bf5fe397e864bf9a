#pragma once
// Folders held as handles, so that what a path names cannot change between a check and
// the write that follows it: every step below a handle is taken without following a link.
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "base/error.hpp"
#include "base/unique_fd.hpp"

namespace meshlo::project_sync {

// Opens a folder by its full path (a canonical one: links in it are followed).
Result<UniqueFd> open_folder_path(const std::string& path);
// Opens the folder `name` inside `parent`; a link there fails (ENOTDIR).
Result<UniqueFd> open_child_folder(int parent, std::string_view name);
// The metadata of `name` inside `parent`, of a link itself when it is one; the errno on failure.
int stat_child(int parent, std::string_view name, struct stat& st, bool follow_links);

// A new, empty file inside `parent` under a hidden unique name, open for writing.
struct TemporaryFile {
    UniqueFd fd;
    std::string name;
};
Result<TemporaryFile> create_temporary_file(int parent);

// Writes all of `bytes`; the OS error text on failure.
Result<> write_all(int fd, std::string_view bytes);

// Renames `from` to `to` inside `parent`. Without `replace`, anything at `to` makes it
// fail with EEXIST; with it, only a folder there does.
Result<> rename_into_place(int parent, const std::string& from, std::string_view to, bool replace);

}  // namespace meshlo::project_sync
