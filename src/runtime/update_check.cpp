/*
 * Fetches the latest release, records it, resolves the runtime, compares the two versions and then
 * asks the runtime itself. The order matters: a failed fetch leaves the record untouched, and the
 * record is written before the runtime is resolved. The start-up task runs the same check behind a
 * test of whether one is due.
 */
#include "runtime/update_check.hpp"

#include "base/log.hpp"
#include "config/settings_store.hpp"
#include "platform/child.hpp"
#include "runtime/metadata.hpp"
#include "runtime/release.hpp"
#include "runtime/runtime.hpp"
#include "runtime/validation.hpp"

namespace meshlo::runtime {

namespace {

// A child that cannot be run and an answer that is not usable both become an empty result, so a
// runtime that does not reply cannot fail the whole update check.
std::optional<std::string> first_line_of_answer(const std::string& program, const std::vector<std::string>& args,
                                                platform::OutputDecoding decoding) {
    auto output = platform::run_child(program, args);
    if (!output) return std::nullopt;
    auto answer = platform::usable_answer(*output, decoding);
    if (!answer) return std::nullopt;
    return first_output_line(*answer);
}

}  // namespace

std::optional<std::string> hermes_update_check_native(const std::string& program) {
    return first_line_of_answer(program, {"update", "--check"}, platform::OutputDecoding::utf8);
}

std::optional<std::string> hermes_update_check_wsl(const std::string& launcher, const std::string& distro) {
    // sh -c takes its script as one string, so the command stays a single argument. The -l makes
    // it a login shell, which reads the user's profile and the PATH set there.
    return first_line_of_answer(launcher, {"-d", distro, "--exec", "sh", "-lc", "hermes update --check"},
                                platform::OutputDecoding::command_output);
}

Result<> record_latest_release(const LatestHermesRelease& release) {
    // Held across the read and the write: a rollback rewrites the same record under this lock, and
    // its change would otherwise be lost. Fields not set here are written back as read.
    std::lock_guard lock(managed_runtime_lock());
    RuntimeMetadata record = read_runtime_metadata();
    record.latestVersion = release.tag_name;
    record.latestReleaseUrl = release.html_url;
    record.lastCheckedAt = unix_time_now_string();
    // An installable release clears the error left by an earlier check.
    record.lastError = release.installable ? std::nullopt : release.note;
    return write_runtime_metadata(record);
}

Result<HermesRuntimeStatus> check_hermes_updates(App& app, const config::Settings& settings) {
    auto release = TRY(fetch_latest_hermes_release());
    // Recorded before the resolve, so that a status built from the record can already show this
    // release. A failed write ends the check.
    TRY(record_latest_release(release));

    HermesRuntimeStatus status = resolve_hermes_runtime(app, settings);
    status.latestVersion = release.tag_name;
    status.releaseUrl = release.html_url;
    status.installAssetName = release.install_asset_name;
    if (!release.installable) status.lastError = release.note;
    // This tests for a difference, not for which version is newer. Without a known current version
    // the flag stays as the resolve left it.
    if (status.currentVersion && status.latestVersion)
        status.updateAvailable = !same_hermes_version(*status.latestVersion, *status.currentVersion);

    // A program that failed validation is not the agent runtime: it is never run with other arguments.
    if (!status.installed) return status;
    // On this route resolvedPath is used as the launcher, so the distribution's name is needed as
    // well; without it the question is skipped.
    if (status.pathSource == RuntimePathSource::wsl) {
        if (status.resolvedPath && status.wslDistro)
            status.hermesUpdateCheck = hermes_update_check_wsl(*status.resolvedPath, *status.wslDistro);
    } else if (status.resolvedPath) {
        status.hermesUpdateCheck = hermes_update_check_native(*status.resolvedPath);
    }
    return status;
}

void startup_runtime_update_check(App& app) {
    if (!runtime_update_check_due(read_runtime_metadata())) return;
    auto store = app.state<config::SettingsStore>();
    // Without a settings store there is nothing to resolve with, so the check is skipped without a
    // log entry.
    if (!store) return;
    auto checked = check_hermes_updates(app, config::current_settings(*store));
    if (!checked) log::app().warn("Hermes runtime update check failed: {}", checked.error().message());
}

}  // namespace meshlo::runtime
