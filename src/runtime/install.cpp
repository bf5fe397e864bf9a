#include "runtime/install.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>

#include "base/http.hpp"
#include "base/os_error.hpp"
#include "base/text.hpp"
#include "platform/files.hpp"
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

Result<std::string> download_asset(const std::string& url, std::uint64_t max_bytes) {
    return http::fetch_body(http::https_get_request(url, release_get_limits(max_bytes)));
}

// Removes the folder and creates it afresh; a folder that cannot be emptied fails the
// install rather than mixing old files into the new copy.
Result<> fresh_folder(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec) return fail(os_error_text(ec));
    fs::create_directories(folder, ec);
    if (ec) return fail(os_error_text(ec));
    return {};
}

Result<> unpack(const LatestHermesRelease& release, const std::string& body, const fs::path& staging,
                const ExtractLimits& limits) {
    std::string name = release.install_asset_name.value_or("");
    std::string lowered = text::ascii_lower(name);
    if (lowered.ends_with(".zip")) return extract_release_zip(body, staging, limits);
    if (is_bare_executable_name(lowered)) return platform::write_file_atomically(staging / "hermes", body);
    return fail("unsupported Hermes release asset type: " + name);
}

// The found program as staging/hermes, executable by everyone, never set-ID.
Result<fs::path> place_target(const fs::path& staging) {
    auto found = find_hermes_executable(staging);
    if (!found) return fail("downloaded asset did not contain hermes executable");
    fs::path target = staging / "hermes";
    std::error_code ec;
    if (*found != target) {
        fs::copy_file(*found, target, fs::copy_options::overwrite_existing, ec);
        if (ec) return fail(os_error_text(ec));
    }
    if (::chmod(target.c_str(), 0755) != 0) return fail(os_error_text(errno));
    return target;
}

// staging becomes current, current becomes previous; a failed step puts current back.
Result<> exchange_into_current(const fs::path& root) {
    fs::path staging = root / "staging", current = root / "current", previous = root / "previous";
    std::error_code ignored;
    fs::remove_all(previous, ignored);
    bool had_current = path_exists(current);
    if (had_current)
        if (auto moved = rename_folder(current, previous); !moved) return moved;
    if (auto moved = rename_folder(staging, current); !moved) {
        if (had_current) (void)rename_folder(previous, current);
        return moved;
    }
    return {};
}

Result<> record_install(const fs::path& root, const LatestHermesRelease& release, const std::string& version) {
    RuntimeMetadata record = read_runtime_metadata();
    record.previousPath = path_text(managed_previous_exe(root));
    record.previousVersion = record.managedVersion;
    record.managedPath = path_text(managed_current_exe(root));
    record.managedVersion = version;
    record.latestVersion = release.tag_name;
    record.latestReleaseUrl = release.html_url;
    record.lastCheckedAt = unix_time_now_string();
    record.lastError = std::nullopt;
    return write_runtime_metadata(record);
}

// Unpacks the asset into a fresh staging folder and validates the program found there;
// answers its version text.
Result<std::string> stage_new_copy(const fs::path& staging, const LatestHermesRelease& release, const std::string& body,
                                   const InstallLimits& limits) {
    TRY(fresh_folder(staging));
    TRY(unpack(release, body, staging, limits.extract));
    auto target = TRY(place_target(staging));
    return validate_hermes_binary_path(target);
}

Result<> install_asset(const LatestHermesRelease& release, const std::string& body, const InstallLimits& limits) {
    auto root = TRY(managed_runtime_root());
    fs::path staging = root / "staging";

    std::lock_guard lock(managed_runtime_lock());
    auto version = stage_new_copy(staging, release, body, limits);
    if (version) {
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

Result<HermesRuntimeStatus> install_or_update_hermes(App& app, config::Settings settings, const InstallLimits& limits) {
    auto release = TRY(fetch_latest_hermes_release());
    if (!release.install_asset_url) {
        TRY(record_latest_release(release));
        return resolve_hermes_runtime(app, settings);
    }
    if (!http::is_https_url(*release.install_asset_url))
        return fail("Hermes release asset download URL must use HTTPS");
    auto body = TRY(download_asset(*release.install_asset_url, limits.max_download_bytes));
    if (body.size() < min_asset_bytes) return fail("downloaded asset is too small to be a Hermes runtime");
    TRY(install_asset(release, body, limits));
    return resolve_hermes_runtime(app, settings);
}

}  // namespace meshlo::runtime
