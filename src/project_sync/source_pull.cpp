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
    if (f.kind == http::FailureKind::body && f.status != 0) return ApiReply{f.status, ""};
    return std::unexpected(f.message);
}

// Every hop of a redirect answers to the same rule as the address the API gave.
std::optional<std::string> safe_fetch_address(const std::string& address) {
    auto url = parse_url(address);
    if (!url || !is_safe_download_url(*url)) return std::nullopt;
    return url->fetch_address();
}

}  // namespace

Result<UniqueFd> download_source_package(const std::string& download_url, const SyncLimits& limits) {
    auto url = parse_url(download_url);
    if (!url) return fail("parse source download URL");
    if (!is_safe_download_url(*url)) return fail("Meshlo returned an unsafe source download URL.");
    auto cache = platform::cache_dir();
    if (!cache) {
        log::app().warn("source package download cannot begin: the user's cache folder cannot be worked out");
        return fail("read source package");
    }

    http::Request request;
    request.url = url->fetch_address();
    request.redirect_target = safe_fetch_address;
    request.user_agent = "";
    request.max_body_bytes = limits.package_bytes;
    request.max_error_body_bytes = limits.error_body_bytes;
    request.connect_timeout_ms = limits.connect_timeout_ms;
    request.stall_timeout_s = limits.download_stall_timeout_s;
    request.stall_bytes_per_s = download_min_bytes_per_s;
    auto reply = http::send_to_file(request, *cache / platform::app_identifier);
    if (!reply) {
        const http::Failure& f = reply.error();
        if (f.kind != http::FailureKind::body || f.status == 0) return fail("source package download request failed");
        if (!is_success(f.status)) return fail("source package download returned " + http::status_text(f.status));
        return fail("read source package");
    }
    long status = reply->response.status;
    if (!is_success(status)) return fail("source package download returned " + http::status_text(status));
    return std::move(reply->file);
}

MeshloProjectPullResult pull_project_source(const std::string& app_id, const std::string& local_root_path,
                                            config::SettingsStore& store, bool overwrite, bool dry_run,
                                            const SyncLimits& limits) {
    std::string request_id = text::trimmed(app_id);
    if (request_id.empty()) return failed_pull_result("", std::nullopt, "", "Project id is required.", {});

    auto root = config::approved_workspace_root(config::current_settings(store));
    if (!root)
        return failed_pull_result(request_id, std::nullopt, local_root_path,
                                  "Approve a workspace folder before pulling project source.",
                                  {"No approved workspace root is configured."});
    auto destination = resolve_pull_destination(*root, local_root_path);
    if (!destination)
        return failed_pull_result(request_id, std::nullopt, local_root_path, destination.error().message(),
                                  {"The destination must be inside the approved workspace root."});
    const std::string destination_text = text::path_text(*destination);
    auto failed = [&](std::optional<std::string> build, const std::string& message, std::vector<std::string> logs) {
        return failed_pull_result(request_id, std::move(build), destination_text, message, std::move(logs));
    };

    auto token = require_session_token();
    if (!token) return failed(std::nullopt, token.error().message(), {"Sign in to Harlix before pulling source."});

    auto reply = post_source_pull(request_id, *token, limits);
    if (!reply) return failed(std::nullopt, "Meshlo source-pull request failed.", {reply.error()});
    if (!is_success(reply->status))
        return failed(std::nullopt,
                      api_error_message(reply->body)
                          .value_or("Meshlo source-pull request returned " + http::status_text(reply->status)),
                      {"Source package was not issued by the API."});
    auto verdict = read_reply<MeshloSourcePullResponse>(reply->body);
    if (!verdict) return failed(std::nullopt, "Meshlo source-pull response could not be parsed.", {verdict.error()});

    std::optional<std::string> source_build;
    if (verdict->source.build) source_build = verdict->source.build->id;
    if (verdict->status != "ready")
        return MeshloProjectPullResult{text::shown_server_text(verdict->status),
                                       request_id,
                                       source_build,
                                       destination_text,
                                       0,
                                       {},
                                       text::shown_server_text(verdict->source.message),
                                       {"Meshlo reported that source is not ready to pull yet."}};
    if (!verdict->sourcePackage)
        return failed(source_build, "Meshlo reported ready, but no source package URL was returned.",
                      {"No files were written."});

    const MeshloSourcePackage& package = *verdict->sourcePackage;
    auto file = download_source_package(package.downloadUrl, limits);
    if (!file) return failed(package.buildId, "Source package download failed.", {file.error().message()});
    const zip::OpenFile bytes{file->get()};
    auto scan = scan_source_package(bytes, *destination, limits);
    if (!scan)
        return failed(package.buildId, "Source package could not be inspected safely.", {scan.error().message()});
    if (scan->fileCount == 0)
        return failed(package.buildId, "Source package contained no files.", {"No files were written."});

    const std::string reply_id = verdict->app ? verdict->app->id : request_id;
    const std::string downloaded = "Downloaded " + text::shown_server_text(package.fileName);
    const std::string package_type = "Package type " + text::shown_server_text(package.contentType) + " (" +
                                     std::to_string(package.sizeBytes) + " bytes)";
    if (dry_run) {
        bool clear = scan->conflicts.empty();
        return MeshloProjectPullResult{
            clear ? "ready" : "conflict",
            reply_id,
            package.buildId,
            destination_text,
            0,
            std::move(scan->conflicts),
            clear ? "Dry run inspected " + std::to_string(scan->fileCount) + " source files. No files were written."
                  : "Dry run found local file conflicts inside the approved workspace. No files were written.",
            {downloaded, package_type, "Inspected " + std::to_string(scan->fileCount) + " source files.",
             "No files were written."}};
    }
    if (!scan->conflicts.empty() && !overwrite)
        return MeshloProjectPullResult{
            "conflict",
            request_id,
            package.buildId,
            destination_text,
            0,
            std::move(scan->conflicts),
            "Local files already exist. Confirm overwrite to replace only those listed paths "
            "inside the approved workspace.",
            {"Conflict scan completed before extraction.", "No files were written."}};

    auto written = extract_source_package(bytes, *root, *destination, overwrite, limits);
    if (!written)
        return failed(package.buildId, "Source extraction failed before reporting ready.", {written.error().message()});
    return MeshloProjectPullResult{"ready",
                                   reply_id,
                                   package.buildId,
                                   destination_text,
                                   *written,
                                   {},
                                   "Pulled " + std::to_string(*written) + " source files into the approved workspace.",
                                   {downloaded, package_type,
                                    "Token scope " + text::shown_server_text(package.tokenScope) + " expires " +
                                        text::shown_server_text(package.expiresAt)}};
}

}  // namespace meshlo::project_sync
