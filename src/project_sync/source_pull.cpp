/*
 * Runs a project source pull as a chain of steps: settle the target folder and token, ask the API
 * for the package, download it, scan it against the destination, then report or extract. Each step
 * gives either its value or a finished MeshloProjectPullResult, and fetch_source hands up the
 * first such result unchanged. A pull and its dry run share the chain up to the scan and part only
 * in write_package and dry_run_report. The order matters: the source request waits until the
 * target is settled, and extraction waits until the scan has listed the conflicts. The open
 * package file travels with the data, so extraction reads the same file that was scanned.
 */
#include "project_sync/source_pull.hpp"

#include "base/http.hpp"
#include "base/http_download.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "config/workspace_root.hpp"
#include "platform/folders.hpp"
#include "project_sync/maker_api.hpp"
#include "project_sync/package_extract.hpp"
#include "project_sync/package_scan.hpp"
#include "project_sync/path_model.hpp"
#include "project_sync/project_records.hpp"
#include "project_sync/pull_destination.hpp"
#include "project_sync/url.hpp"

namespace meshlo::project_sync {

namespace {

// The range runs from 200 to 299 inclusive, so a redirect status that reaches a caller counts as a
// failure.
bool is_success(long status) { return status >= 200 && status < 300; }

struct ApiReply {
    long status;
    std::string body;
};

// The source-pull reply, or the client's text when no reply came. A body that could not
// be read counts as empty.
std::expected<ApiReply, std::string> post_source_pull(const std::string& request_id, const std::string& token,
                                                      const SyncLimits& limits) {
    auto reply =
        send_api_request(api_request("POST", harlix_api_url(source_pull_route(request_id)), token, limits), limits);
    if (reply) return ApiReply{reply->status, reply_text(*reply)};
    const http::Failure& f = reply.error();
    // The status arrived although the body did not, so it is kept and ask_for_source can still
    // report, say, a 403. Other failures, and those with status 0, pass on the client's text.
    if (f.kind == http::FailureKind::body && f.status != 0) return ApiReply{f.status, ""};
    return std::unexpected(f.message);
}

// Every hop of a redirect answers to the same rule as the address the API gave.
std::optional<std::string> safe_fetch_address(const std::string& address) {
    auto url = parse_url(address);
    if (!url || !is_safe_download_url(*url)) return std::nullopt;
    // The address is rebuilt from the parsed parts, so the request names the same host that was
    // just checked.
    return url->fetch_address();
}

}  // namespace

Result<UniqueFd> download_source_package(const std::string& download_url, const SyncLimits& limits) {
    auto url = parse_url(download_url);
    if (!url) return fail("parse source download URL");
    if (!is_safe_download_url(*url)) return fail("Meshlo returned an unsafe source download URL.");
    auto cache = platform::cache_dir();
    if (!cache) {
        // The caller gets only the general "read source package" text, so the real cause goes to
        // the log.
        log::app().warn("source package download cannot begin: the user's cache folder cannot be worked out");
        return fail("read source package");
    }

    http::Request request;
    request.url = url->fetch_address();
    request.redirect_target = safe_fetch_address;
    request.user_agent = "";
    request.max_body_bytes = limits.package_bytes;
    // A body answered outside 2xx is no package, so it gets its own far smaller bound: 64 KiB by
    // default against 1 GiB.
    request.max_error_body_bytes = limits.error_body_bytes;
    request.connect_timeout_ms = limits.connect_timeout_ms;
    request.stall_timeout_s = limits.download_stall_timeout_s;
    // Works together with the stall time above: by default a download under 1024 bytes/s for 30 s
    // is given up. This request sets no bound on the total time, so a large package may take long
    // while it keeps moving.
    request.stall_bytes_per_s = download_min_bytes_per_s;
    auto reply = http::send_to_file(request, *cache / platform::app_identifier);
    if (!reply) {
        const http::Failure& f = reply.error();
        // A status is reported only when the reply had begun. With no usable reply the request
        // text is returned; a body that broke off after a 500 reports the 500; one that broke off
        // after a 200 is a read failure.
        if (f.kind != http::FailureKind::body || f.status == 0) return fail("source package download request failed");
        if (!is_success(f.status)) return fail("source package download returned " + http::status_text(f.status));
        return fail("read source package");
    }
    long status = reply->response.status;
    // A reply read to its end can still carry an error status, and its file then holds an error
    // body. Returning here drops that file.
    if (!is_success(status)) return fail("source package download returned " + http::status_text(status));
    return std::move(reply->file);
}

namespace {

// A step's value, or the pull's result when the pull ends at that step.
template <class T>
using Step = std::expected<T, MeshloProjectPullResult>;

// Where the pull writes and with which token, checked before any request.
struct PullTarget {
    // The trimmed project id. Failures, a not-ready answer and a stop at conflicts report this
    // one.
    std::string request_id;
    std::filesystem::path root;
    std::filesystem::path destination;
    std::string destination_text;
    std::string token;

    // Returns only the unexpected side, so the same call can end a step of any value type, be it a
    // PullTarget, an IssuedPackage or a ScannedPackage. It reads just the id and the destination
    // text, so it works before the token is filled in.
    std::unexpected<MeshloProjectPullResult> failed(std::optional<std::string> build, const std::string& message,
                                                    std::vector<std::string> logs) const {
        return std::unexpected(
            failed_pull_result(request_id, std::move(build), destination_text, message, std::move(logs)));
    }
};

// The downloaded package and what its scan found.
struct ScannedPackage {
    // The id the API gave for the app, or the requested id when it named no app. The dry run
    // report and a completed pull use it.
    std::string reply_id;
    MeshloSourcePackage record;
    // Keeps the package open from the scan to the extraction. The file has no name, so it cannot
    // be opened again once this descriptor is gone.
    UniqueFd file;
    SourcePackageScan scan;

    std::string downloaded_line() const { return "Downloaded " + text::shown_server_text(record.fileName); }
    std::string package_type_line() const {
        return "Package type " + text::shown_server_text(record.contentType) + " (" + std::to_string(record.sizeBytes) +
               " bytes)";
    }
};

// Checks the id, the workspace root, the destination and the session token in that order, and
// stops at the first that is missing. Failures on the root or the destination echo the caller's
// path; a failure on the token reports the resolved one.
Step<PullTarget> pull_target(const std::string& app_id, const std::string& local_root_path,
                             config::SettingsStore& store) {
    std::string request_id = text::trimmed(app_id);
    if (request_id.empty())
        return std::unexpected(failed_pull_result("", std::nullopt, "", "Project id is required.", {}));

    auto root = config::approved_workspace_root(config::current_settings(store));
    if (!root)
        return std::unexpected(failed_pull_result(request_id, std::nullopt, local_root_path,
                                                  "Approve a workspace folder before pulling project source.",
                                                  {"No approved workspace root is configured."}));
    auto destination = resolve_pull_destination(*root, local_root_path);
    if (!destination)
        return std::unexpected(failed_pull_result(request_id, std::nullopt, local_root_path,
                                                  destination.error().message(),
                                                  {"The destination must be inside the approved workspace root."}));
    // request_id and the root are moved away here, so this must stay below the failures that still
    // use them.
    PullTarget target{.request_id = std::move(request_id),
                      .root = std::move(*root),
                      .destination = *destination,
                      .destination_text = text::path_text(*destination),
                      .token = {}};
    // The token comes last, into a target that is otherwise complete, so that its failure can
    // already go through failed() with the resolved destination.
    auto token = require_session_token();
    if (!token)
        return target.failed(std::nullopt, token.error().message(), {"Sign in to Harlix before pulling source."});
    target.token = std::move(*token);
    return target;
}

// What the API issued for a source that is ready to pull.
struct IssuedPackage {
    std::string reply_id;
    MeshloSourcePackage record;
};

// Asks the API for the project's source: its package record once the source is ready.
Step<IssuedPackage> ask_for_source(const PullTarget& target, const SyncLimits& limits) {
    auto reply = post_source_pull(target.request_id, target.token, limits);
    if (!reply) return target.failed(std::nullopt, "Meshlo source-pull request failed.", {reply.error()});
    // The API's own explanation is preferred when one can be read from the body; otherwise the
    // message names the status.
    if (!is_success(reply->status))
        return target.failed(std::nullopt,
                             api_error_message(reply->body)
                                 .value_or("Meshlo source-pull request returned " + http::status_text(reply->status)),
                             {"Source package was not issued by the API."});
    auto verdict = read_reply<MeshloSourcePullResponse>(reply->body);
    if (!verdict)
        return target.failed(std::nullopt, "Meshlo source-pull response could not be parsed.", {verdict.error()});
    MeshloSourcePullResponse& answer = *verdict;

    // Kept apart from the package record so that the results below can name the build even when no
    // package came.
    std::optional<std::string> source_build;
    if (const auto& build = answer.source.build) source_build = build->id;
    // Not being ready is no failure: it ends the pull through the error side of Step, but carries
    // the API's own status instead of "failed".
    if (answer.status != "ready")
        return std::unexpected(
            MeshloProjectPullResult{.status = text::shown_server_text(answer.status),
                                    .appId = target.request_id,
                                    .buildId = source_build,
                                    .localRootPath = target.destination_text,
                                    .conflicts = {},
                                    .message = text::shown_server_text(answer.source.message),
                                    .logs = {"Meshlo reported that source is not ready to pull yet."}});
    auto& package = answer.sourcePackage;
    // The status and the package are separate fields of the answer, so "ready" can arrive without
    // a package.
    if (!package)
        return target.failed(source_build, "Meshlo reported ready, but no source package URL was returned.",
                             {"No files were written."});
    const auto& app = answer.app;
    // From here on, results take the build id from the package record and no longer from
    // source_build.
    return IssuedPackage{.reply_id = app ? app->id : target.request_id, .record = std::move(*package)};
}

// Takes issued by value because its record and id move on into the ScannedPackage. Conflicts do
// not end this step; they stay in the scan, since a pull and a dry run answer them differently.
Step<ScannedPackage> fetch_and_scan(const PullTarget& target, IssuedPackage issued, const SyncLimits& limits) {
    MeshloSourcePackage& record = issued.record;
    auto file = download_source_package(record.downloadUrl, limits);
    if (!file) return target.failed(record.buildId, "Source package download failed.", {file.error().message()});
    // The scan uses the descriptor while file still owns it, so file may be moved only after the
    // scan is done.
    auto scan = scan_source_package(zip::OpenFile{file->get()}, target.destination, limits);
    if (!scan)
        return target.failed(record.buildId, "Source package could not be inspected safely.", {scan.error().message()});
    // Without this check a package with no files would go on and end as a "ready" pull of 0 files.
    if (scan->fileCount == 0)
        return target.failed(record.buildId, "Source package contained no files.", {"No files were written."});
    return ScannedPackage{.reply_id = std::move(issued.reply_id),
                          .record = std::move(record),
                          .file = std::move(*file),
                          .scan = std::move(*scan)};
}

// The pull's steps up to the scan, which a pull and its dry run share.
struct FetchedSource {
    PullTarget target;
    ScannedPackage package;
};

// Each TRY unwraps a value or returns the step's result at once, so a later step can rely on the
// earlier ones: no download without a package record, no scan without a file.
Step<FetchedSource> fetch_source(const std::string& app_id, const std::string& local_root_path,
                                 config::SettingsStore& store, const SyncLimits& limits) {
    auto target = TRY(pull_target(app_id, local_root_path, store));
    auto issued = TRY(ask_for_source(target, limits));
    auto package = TRY(fetch_and_scan(target, std::move(issued), limits));
    // target is moved only here, after both later steps have read it by reference.
    return FetchedSource{.target = std::move(target), .package = std::move(package)};
}

// Owns the fetched data, so the downloaded package is released when the report is returned.
// filesWritten is left at its default of 0.
MeshloProjectPullResult dry_run_report(FetchedSource fetched) {
    ScannedPackage& package = fetched.package;
    const std::string inspected = std::to_string(package.scan.fileCount);
    // Worked out before the conflicts are moved into the result, because the message is filled in
    // after that move and still depends on it.
    const bool clear = package.scan.conflicts.empty();
    return {.status = clear ? "ready" : "conflict",
            .appId = package.reply_id,
            .buildId = package.record.buildId,
            .localRootPath = fetched.target.destination_text,
            .conflicts = std::move(package.scan.conflicts),
            .message = clear
                           ? "Dry run inspected " + inspected + " source files. No files were written."
                           : "Dry run found local file conflicts inside the approved workspace. No files were written.",
            .logs = {package.downloaded_line(), package.package_type_line(),
                     "Inspected " + inspected + " source files.", "No files were written."}};
}

MeshloProjectPullResult write_package(FetchedSource fetched, OnConflict on_conflict, const SyncLimits& limits) {
    const PullTarget& target = fetched.target;
    ScannedPackage& package = fetched.package;
    // Only the stop choice ends here. With another choice the listed conflicts are left to the
    // extraction, which is given the same on_conflict.
    if (!package.scan.conflicts.empty() && on_conflict == OnConflict::stop)
        return {.status = "conflict",
                .appId = target.request_id,
                .buildId = package.record.buildId,
                .localRootPath = target.destination_text,
                .conflicts = std::move(package.scan.conflicts),
                .message =
                    "Local files already exist. Confirm overwrite to replace only those listed paths "
                    "inside the approved workspace.",
                .logs = {"Conflict scan completed before extraction.", "No files were written."}};

    auto written =
        extract_source_package(zip::OpenFile{package.file.get()}, target.root, target.destination, on_conflict, limits);
    if (!written)
        return failed_pull_result(target.request_id, package.record.buildId, target.destination_text,
                                  "Source extraction failed before reporting ready.", {written.error().message()});
    // Both the count and the message use the number the extraction returned, not the scan's
    // fileCount.
    return {.status = "ready",
            .appId = package.reply_id,
            .buildId = package.record.buildId,
            .localRootPath = target.destination_text,
            .filesWritten = *written,
            .conflicts = {},
            .message = "Pulled " + std::to_string(*written) + " source files into the approved workspace.",
            .logs = {package.downloaded_line(), package.package_type_line(),
                     "Token scope " + text::shown_server_text(package.record.tokenScope) + " expires " +
                         text::shown_server_text(package.record.expiresAt)}};
}

}  // namespace

MeshloProjectPullResult pull_project_source(const std::string& app_id, const std::string& local_root_path,
                                            config::SettingsStore& store, OnConflict on_conflict,
                                            const SyncLimits& limits) {
    auto fetched = fetch_source(app_id, local_root_path, store, limits);
    // The error is already a complete result, whether a failure or a not-ready status, so it is
    // returned as it is.
    if (!fetched) return std::move(fetched).error();
    return write_package(std::move(*fetched), on_conflict, limits);
}

MeshloProjectPullResult dry_run_project_source(const std::string& app_id, const std::string& local_root_path,
                                               config::SettingsStore& store, const SyncLimits& limits) {
    auto fetched = fetch_source(app_id, local_root_path, store, limits);
    // A dry run ends early for the same reasons as a pull: it also needs an approved folder and a
    // session token, although it writes no files.
    if (!fetched) return std::move(fetched).error();
    return dry_run_report(std::move(*fetched));
}

}  // namespace meshlo::project_sync
