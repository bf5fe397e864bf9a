/*
 * Walks a zip package's entries without writing, to count its files and note which already have
 * something at their local path. scan_source_package opens the archive, passes each index through
 * checked_entry and looks up the joined path on disk. The first error ends the walk, so a returned
 * scan covers every entry.
 */
#include "project_sync/package_scan.hpp"

#include <cerrno>
#include <sys/stat.h>

#include "base/os_error.hpp"
#include "base/zip_entry_name.hpp"
#include "project_sync/path_model.hpp"

namespace meshlo::project_sync {

Result<zip::Archive> open_source_package(const zip::Input& package, const SyncLimits& limits) {
    auto archive = zip::Archive::open(package, limits.entries);
    if (!archive) return fail("open source package zip", archive.error());
    return archive;
}

Result<zip::EntryInfo> checked_entry(const zip::Archive& archive, std::size_t index) {
    auto entry = archive.readable_entry(index);
    if (!entry) return fail("read source package entry", entry.error());
    // A name may stand for a folder: "." and "a/.." are checked against the disk like any other.
    if (!zip::has_safe_name(*entry, zip::NameEnd::any)) return fail("source package contains an unsafe path");
    return entry;
}

bool is_directory_entry(const zip::EntryInfo& entry) { return !entry.name.empty() && is_separator(entry.name.back()); }

Result<SourcePackageScan> scan_source_package(const zip::Input& package, const std::filesystem::path& destination,
                                              const SyncLimits& limits) {
    auto archive = TRY(open_source_package(package, limits));
    SourcePackageScan scan;
    std::uint64_t declared = 0;
    for (std::size_t i = 0; i < archive.entry_count(); ++i) {
        auto entry = TRY(checked_entry(archive, i));
        // Skipped only after checked_entry has passed the name, so an unsafe folder entry still
        // refuses the package, while a safe one is neither counted nor listed as a conflict.
        if (entry.name.empty() || is_directory_entry(entry)) continue;
        // Refused here, before anything is written, rather than part-way through the extraction.
        declared += entry.size;
        // With a limit of 100, entries of 60 and 50 fail at the second, where the sum is 110. The
        // entry's own size is tested too, because one huge size could wrap the sum round to a
        // small number.
        if (entry.size > limits.written_bytes || declared > limits.written_bytes)
            return fail("read source package entry", Error("source package unpacks to more than " +
                                                           std::to_string(limits.written_bytes) + " bytes"));

        auto levels = zip::entry_levels(entry.name);
        if (!levels) return fail("source package contains an unsafe path");  // as checked_entry says
        auto local = join(destination, *levels);
        struct stat st {};
        // lstat does not follow a link at the last component, so even a link whose target is gone
        // counts as a conflict.
        if (::lstat(local.c_str(), &st) == 0) {
            scan.conflicts.push_back(entry.name);
        } else if (int error = errno; error != ENOENT && error != ENOTDIR) {  // below a file: nothing there either
            return fail("inspect " + entry.name, Error(os_error_text(error)));
        }
        ++scan.fileCount;
    }
    return scan;
}

}  // namespace meshlo::project_sync
