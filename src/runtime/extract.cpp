/*
 * Unpacks a release zip below a staging folder and finds the runtime program in an unpacked tree.
 * extract_release_zip walks the archive by index, turns each accepted name into a path under
 * staging and hands it to write_entry together with the bytes still left of the total allowance.
 * find_hermes_executable is a separate search that shares no state with the unpacking. Files
 * written before a later entry fails stay in staging, so the caller has to clear it.
 */
#include "runtime/extract.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "base/os_error.hpp"
#include "base/text.hpp"
#include "base/unique_fd.hpp"
#include "base/zip.hpp"
#include "base/zip_entry_name.hpp"
#include "runtime/metadata.hpp"

namespace meshlo::runtime {

namespace fs = std::filesystem;

namespace {

// Streams entry `index` into `destination`; a failed entry leaves no file behind.
Result<std::uint64_t> write_entry(const zip::Archive& archive, std::size_t index, const fs::path& destination,
                                  mode_t mode, std::uint64_t max_bytes) {
    // O_NOFOLLOW fails the open when the last part of the path is a link. The file stays private
    // at 0600 until its content is complete and fchmod sets the final bits.
    UniqueFd fd(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return fail(os_error_text(errno));
    auto written = archive.stream(index, max_bytes, [&](std::string_view piece) { return write_all(fd.get(), piece); });
    // Only permission bits: set-user-ID, set-group-ID and sticky bits are never applied.
    if (written && ::fchmod(fd.get(), mode & 0777) != 0) written = fail(os_error_text(errno));
    if (!written) ::unlink(destination.c_str());
    return written;
}

}  // namespace

Result<> extract_release_zip(const zip::Input& bytes, const fs::path& staging, const ExtractLimits& limits) {
    auto archive = TRY(zip::Archive::open(bytes));
    if (archive.entry_count() > limits.max_entries)
        return fail("release asset has more than " + std::to_string(limits.max_entries) + " entries");

    std::uint64_t total = 0;
    for (std::size_t i = 0; i < archive.entry_count(); ++i) {
        auto entry = TRY(archive.entry(i));
        if (entry.is_directory()) continue;
        if (!zip::has_safe_name(entry, zip::NameEnd::file_name) || entry.is_symlink()) continue;

        std::string relative = entry.name;
        // On Linux a backslash is an ordinary character in a file name, so without this
        // `bin\hermes` would become one oddly named file instead of hermes inside bin.
        for (char& c : relative)
            if (c == '\\') c = '/';
        fs::path destination = staging / relative;
        std::error_code ec;
        fs::create_directories(destination.parent_path(), ec);
        if (ec) return fail(os_error_text(ec));

        // The owner can read and write whatever the archive says: 0444 becomes 0644, while 0755
        // stays as it is.
        mode_t mode = entry.unix_mode ? static_cast<mode_t>(*entry.unix_mode | 0600) : 0644;
        auto written = write_entry(archive, i, destination, mode, limits.max_total_bytes - total);
        if (!written) {
            // The entry's stated size tells the two failures apart. With 70 of 100 bytes used, a
            // failed entry of 40 is reported as over the limit, and one of 20 keeps its own error.
            if (total + entry.size > limits.max_total_bytes)
                return fail("release asset unpacks to more than " + std::to_string(limits.max_total_bytes) + " bytes");
            return std::unexpected(written.error());
        }
        total += *written;
    }
    return {};
}

std::optional<fs::path> find_hermes_executable(const fs::path& folder) {
    // Folders wait here while files are tested during the listing. A folder that is itself named
    // hermes is searched, not returned.
    std::vector<fs::path> stack{folder};
    while (!stack.empty()) {
        fs::path top = std::move(stack.back());
        stack.pop_back();
        std::error_code ec;
        fs::directory_iterator it(top, ec);
        if (ec) return std::nullopt;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            std::error_code kind_ec;
            if (it->is_directory(kind_ec)) {
                stack.push_back(it->path());
                continue;
            }
            if (kind_ec) continue;
            std::string name = text::ascii_lower(text::path_text(it->path().filename()));
            if (name == "hermes" || name == "hermes-agent") return it->path();
        }
    }
    return std::nullopt;
}

}  // namespace meshlo::runtime
