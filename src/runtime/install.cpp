/*
 * Fetches the release record, downloads the chosen asset into an unnamed file and turns it into
 * the managed copy. The asset is unpacked in `staging`, the program found there is put at
 * staging/hermes and validated, and only then do the folder exchange and the new record follow. A
 * failure while staging or exchanging clears staging and leaves the record alone. The download
 * runs without the managed runtime lock, while staging, exchange and record share a single hold of
 * it.
 */
#include "runtime/install.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <system_error>

#include "base/http.hpp"
#include "base/http_download.hpp"
#include "base/os_error.hpp"
#include "base/text.hpp"
#include "platform/folders.hpp"
#include "runtime/folder_moves.hpp"
#include "runtime/metadata.hpp"
#include "runtime/release.hpp"
#include "runtime/runtime.hpp"
#include "runtime/update_check.hpp"
#include "runtime/validation.hpp"

namespace meshlo::runtime {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t min_asset_bytes = 1024;
constexpr std::size_t max_error_page_bytes = 64 << 10;  // an error page's text is never used

// The downloaded asset, waiting in an unnamed file in the user's cache folder.
struct Asset {
    // Owns the descriptor. Unpacking and copying only borrow it, so the Asset must outlive both.
    UniqueFd file;
    std::uint64_t size = 0;
};

Result<Asset> download_asset(const std::string& url, std::uint64_t max_bytes) {
    auto cache = platform::cache_dir();
    if (!cache) return fail("the user's cache folder cannot be worked out");
    http::Request request = http::https_get_request(url, release_get_limits(max_bytes));
    request.max_error_body_bytes = max_error_page_bytes;
    auto reply = http::send_to_file(std::move(request), *cache / platform::app_identifier);
    if (!reply) return fail(reply.error().message);
    // A transfer can succeed and still carry an HTTP error status, so the status is checked apart
    // from the transport error above.
    if (auto ok = http::error_for_status(reply->response); !ok) return fail(ok.error().message);
    return Asset{std::move(reply->file), reply->size};
}

// The asset as the new file `target`, executable bits set later.
Result<> copy_asset(const Asset& asset, const fs::path& target) {
    // O_EXCL makes an existing target an error, which holds because staging has just been created
    // afresh.
    UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) return fail(os_error_text(errno));
    off_t offset = 0;
    while (static_cast<std::uint64_t>(offset) < asset.size) {
        // sendfile reads at `offset` and advances it itself, so after a short copy or an
        // interrupted call the loop goes on from the right byte.
        ssize_t n = ::sendfile(out.get(), asset.file.get(), &offset, asset.size - static_cast<std::uint64_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // Zero means the source ended before asset.size bytes were copied. errno is not set in
        // that case, so EIO stands in, and the partial target is removed.
        if (n <= 0) {
            int error = n < 0 ? errno : EIO;
            ::unlink(target.c_str());
            return fail(os_error_text(error));
        }
    }
    return {};
}

// Removes the folder and creates it afresh; a folder that cannot be emptied fails the
// install rather than mixing old files into the new copy.
Result<> fresh_folder(const fs::path& folder) {
    std::error_code ec;
    // An absent folder is no error for remove_all, so the first install passes here too.
    fs::remove_all(folder, ec);
    if (ec) return fail(os_error_text(ec));
    fs::create_directories(folder, ec);
    if (ec) return fail(os_error_text(ec));
    return {};
}

Result<> unpack(const LatestHermesRelease& release, const Asset& asset, const fs::path& staging,
                const ExtractLimits& limits) {
    std::string name = release.install_asset_name.value_or("");
    std::string lowered = text::ascii_lower(name);
    // Zip comes first because is_bare_executable_name turns `.zip` names down. An asset named
    // hermes-linux-x64 has no listed extension and is copied as staging/hermes.
    if (lowered.ends_with(".zip")) return extract_release_zip(zip::OpenFile{asset.file.get()}, staging, limits);
    if (is_bare_executable_name(lowered)) return copy_asset(asset, staging / "hermes");
    return fail("unsupported Hermes release asset type: " + name);
}

// The found program as staging/hermes, executable by everyone, never set-ID.
Result<fs::path> place_target(const fs::path& staging) {
    auto found = find_hermes_executable(staging);
    if (!found) return fail("downloaded asset did not contain hermes executable");
    fs::path target = staging / "hermes";
    std::error_code ec;
    // Copying a file onto itself would fail, so a program already at staging/hermes is left in
    // place. One found at staging/tool/hermes-agent is copied up, and its original stays where it
    // was.
    if (*found != target) {
        fs::copy_file(*found, target, fs::copy_options::overwrite_existing, ec);
        if (ec) return fail(os_error_text(ec));
    }
    if (::chmod(target.c_str(), 0755) != 0) return fail(os_error_text(errno));
    return target;
}

// staging becomes current, current becomes previous; a failed step puts current back.
Result<> exchange_into_current(const fs::path& root) {
    std::error_code ignored;
    // The old previous has to go first, since a folder cannot be renamed onto one that still has
    // files in it. An error here is ignored because the rename that follows then fails and reports
    // it.
    fs::remove_all(root / "previous", ignored);
    TRY(swap_into_current(root / "staging", root / "current", root / "previous"));
    return {};
}

// Runs under the lock its caller holds. The other fields of the stored record are kept by reading
// it first.
Result<> record_install(const fs::path& root, const LatestHermesRelease& release, const std::string& version) {
    RuntimeMetadata record = read_runtime_metadata();
    record.previousPath = text::path_text(managed_previous_exe(root));
    // Must come before managedVersion is overwritten below, or the replaced copy's version would
    // be lost.
    record.previousVersion = record.managedVersion;
    record.managedPath = text::path_text(managed_current_exe(root));
    record.managedVersion = version;
    record.latestVersion = release.tag_name;
    record.latestReleaseUrl = release.html_url;
    record.lastCheckedAt = unix_time_now_string();
    record.lastError = std::nullopt;
    return write_runtime_metadata(record);
}

// Unpacks the asset into a fresh staging folder and validates the program found there;
// answers its version text.
Result<std::string> stage_new_copy(const fs::path& staging, const LatestHermesRelease& release, const Asset& asset,
                                   const InstallLimits& limits) {
    TRY(fresh_folder(staging));
    TRY(unpack(release, asset, staging, limits.extract));
    auto target = TRY(place_target(staging));
    return validate_hermes_binary_path(target);
}

Result<> install_asset(const LatestHermesRelease& release, const Asset& asset, const InstallLimits& limits) {
    auto root = TRY(managed_runtime_root());
    fs::path staging = root / "staging";

    // The mutex is not recursive, so nothing called below may take it again. It is released on
    // return, before the caller resolves the new status.
    std::lock_guard lock(managed_runtime_lock());
    auto version = stage_new_copy(staging, release, asset, limits);
    if (version) {
        // An exchange error is folded into `version` so that one cleanup path serves both kinds of
        // failure.
        if (auto exchanged = exchange_into_current(root); !exchanged) version = std::unexpected(exchanged.error());
    }
    if (!version) {
        // Whatever a failed install unpacked (up to the extraction limits) is not kept.
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return std::unexpected(version.error());
    }
    return record_install(root, release, *version);
}

}  // namespace

Result<HermesRuntimeStatus> install_or_update_hermes(App& app, const config::Settings& settings,
                                                     const InstallLimits& limits) {
    auto release = TRY(fetch_latest_hermes_release());
    // A release without a fitting asset is not an error: it is recorded, and the status is
    // resolved from what is already there.
    if (!release.install_asset_url) {
        TRY(record_latest_release(release));
        return resolve_hermes_runtime(app, settings);
    }
    if (!http::is_https_url(*release.install_asset_url))
        return fail("Hermes release asset download URL must use HTTPS");
    auto asset = TRY(download_asset(*release.install_asset_url, limits.max_download_bytes));
    // Tests the bytes that arrived, whereas the asset selection could only go by the size listed
    // in the release.
    if (asset.size < min_asset_bytes) return fail("downloaded asset is too small to be a Hermes runtime");
    TRY(install_asset(release, asset, limits));
    return resolve_hermes_runtime(app, settings);
}

}  // namespace meshlo::runtime
