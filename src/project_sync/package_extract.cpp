#include "project_sync/package_extract.hpp"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

#include "base/os_error.hpp"
#include "base/text.hpp"
#include "base/zip.hpp"
#include "base/zip_entry_name.hpp"
#include "platform/beneath.hpp"
#include "platform/files.hpp"
#include "platform/pending_file.hpp"
#include "project_sync/package_scan.hpp"

namespace meshlo::project_sync {

namespace fs = std::filesystem;

namespace {

// An open folder and the canonical path it was reached by, for messages.
struct Folder {
    UniqueFd fd;
    fs::path path;
};

std::unexpected<Error> os_failure(std::string message, int error) {
    return fail(std::move(message), Error::from_os(error));
}

// The destination folder, created below the root as needed, reached from the root's
// handle one level at a time without following links.
Result<Folder> prepare_destination(const fs::path& approved_root, const fs::path& destination) {
    auto root = platform::canonical(approved_root);
    if (!root) return fail("canonicalize approved workspace", root.error());

    auto ancestor = platform::nearest_existing_ancestor(destination);
    if (!ancestor) return std::unexpected(ancestor.error());
    if (!platform::lies_within(ancestor->canonical, *root))
        return fail("destination escaped the approved workspace root");

    auto root_fd = platform::open_folder_path(*root);
    if (!root_fd) return fail("create destination folder", root_fd.error());
    Folder folder{std::move(*root_fd), *root};
    for (const auto& part : ancestor->canonical.lexically_relative(*root)) {
        if (part == ".") continue;
        auto next = platform::open_child_folder(folder.fd.get(), part.native());
        if (!next) return fail("create destination folder", next.error());
        folder = Folder{std::move(*next), folder.path / part};
    }
    for (const auto& name : ancestor->missing) {
        if (name == ".") continue;
        if (name == "..") return fail("destination escaped the approved workspace root");
        if (::mkdirat(folder.fd.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
            int error = errno;
            return os_failure("create destination folder", error);
        }
        auto next = platform::open_child_folder(folder.fd.get(), name);
        if (!next) return fail("create destination folder", next.error());
        folder = Folder{std::move(*next), folder.path / name};
    }
    return folder;
}

// The folders of one entry below the destination, created one level at a time; a link
// among them is refused. None when the last level is something other than a folder
// (a directory entry over an existing file passes; a file entry then fails).
Result<std::optional<Folder>> ensure_entry_directory(const Folder& destination,
                                                     const std::vector<std::string_view>& levels) {
    auto start = platform::open_child_folder(destination.fd.get(), ".");
    if (!start) return fail("canonicalize " + text::path_text(destination.path), start.error());
    Folder folder{std::move(*start), destination.path};
    for (std::size_t i = 0; i < levels.size(); ++i) {
        fs::path running = folder.path / std::string(levels[i]);
        auto followed = platform::stat_child(folder.fd.get(), levels[i], platform::Links::follow);
        auto is_link = [&] {
            auto own = platform::stat_child(folder.fd.get(), levels[i], platform::Links::no_follow);
            return own && S_ISLNK(own->st_mode);
        };
        if (!followed) {
            if (::mkdirat(folder.fd.get(), std::string(levels[i]).c_str(), 0777) != 0) {
                int error = errno;
                return os_failure("create " + text::path_text(running), error);
            }
        } else if (is_link()) {
            return fail("refusing to use symlinked directory: " + text::path_text(running));
        } else if (!S_ISDIR(followed->st_mode)) {
            if (i + 1 == levels.size()) return std::optional<Folder>{};
            // The next level cannot be made below a file.
            return os_failure("create " + text::path_text(running / std::string(levels[i + 1])), ENOTDIR);
        }
        auto next = platform::open_child_folder(folder.fd.get(), levels[i]);
        if (!next) {
            // Swapped for a link since the look above.
            if (is_link()) return fail("refusing to use symlinked directory: " + text::path_text(running));
            return fail("canonicalize " + text::path_text(running), next.error());
        }
        folder = Folder{std::move(*next), std::move(running)};
    }
    return std::optional<Folder>(std::move(folder));
}

struct FileEntry {
    const zip::Archive& archive;
    std::size_t index;
    const zip::EntryInfo& info;
};

// Writes the entry's content into a new file beside the target that has no name yet, and
// names it once its size and checksum have held. Only with IfTaken::replace_file may it take
// the place of a file; anything that turned up at the target otherwise makes it fail.
Result<std::uint64_t> write_file(const FileEntry& entry, const Folder& parent, std::string_view target_name,
                                 platform::IfTaken taken, std::uint64_t budget) {
    const std::string& name = entry.info.name;
    auto pending = platform::PendingFile::create(parent.fd.get());
    if (!pending) return fail("create " + name, pending.error());

    auto delivered = entry.archive.stream(entry.index, budget,
                                          [&](std::string_view piece) { return write_all(pending->fd(), piece); });
    if (delivered && *delivered != entry.info.size) delivered = fail("zip entry size does not match its stated size");
    if (!delivered) return fail("write " + name, delivered.error());
    if (auto finished = pending->finish(); !finished) return fail("write " + name, finished.error());
    if (auto placed = pending->place(target_name, taken); !placed)
        return fail((taken == platform::IfTaken::replace_file ? "remove existing " : "create ") + name, placed.error());
    return *delivered;
}

// What stands at the target must be nothing, which nothing may take meanwhile either, or a
// file that may be replaced.
Result<platform::IfTaken> check_target(const Folder& parent, std::string_view target_name, const std::string& name,
                                       OnConflict on_conflict) {
    auto found = platform::stat_child(parent.fd.get(), target_name, platform::Links::no_follow);
    if (!found && found.error().os_code() == ENOENT) return platform::IfTaken::fail;
    if (!found) return fail("inspect " + name, found.error());
    const struct stat& st = *found;
    if (S_ISLNK(st.st_mode)) return fail("refusing to overwrite symlink: " + name);
    if (S_ISDIR(st.st_mode)) return fail("local path conflict is a directory: " + name);
    if (on_conflict == OnConflict::stop) return fail("local file conflict: " + name);
    return platform::IfTaken::replace_file;
}

}  // namespace

Result<std::uint64_t> extract_source_package(const zip::Input& package, const fs::path& approved_root,
                                             const fs::path& destination, OnConflict on_conflict,
                                             const SyncLimits& limits) {
    auto folder = TRY(prepare_destination(approved_root, destination));
    auto archive = TRY(open_source_package(package, limits));

    std::uint64_t files = 0, written = 0;
    std::unordered_set<std::string> swept;  // folders rid of what killed pulls left there
    for (std::size_t i = 0; i < archive.entry_count(); ++i) {
        auto entry = TRY(checked_entry(archive, i));
        if (entry.name.empty()) continue;
        auto levels = zip::entry_levels(entry.name);
        if (!levels) return fail("archive entry escaped the destination folder");

        if (is_directory_entry(entry)) {
            TRY(ensure_entry_directory(folder, *levels));
            continue;
        }
        if (levels->empty()) return fail("local path conflict is a directory: " + entry.name);
        std::string_view target_name = levels->back();
        levels->pop_back();
        auto parent = TRY(ensure_entry_directory(folder, *levels));
        if (!parent) return os_failure("create " + entry.name, ENOTDIR);
        if (swept.insert(parent->path.native()).second) platform::remove_stale_part_files(parent->fd.get());
        auto taken = TRY(check_target(*parent, target_name, entry.name, on_conflict));
        written += TRY(write_file({archive, i, entry}, *parent, target_name, taken, limits.written_bytes - written));
        ++files;
    }
    return files;
}

}  // namespace meshlo::project_sync
