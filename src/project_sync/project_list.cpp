/*
 * Fetches the project list with one GET request and turns each kind of failure into a short
 * message. The session token comes first, so without one nothing is sent.
 */
#include "project_sync/project_list.hpp"

#include "base/http.hpp"
#include "project_sync/maker_api.hpp"

namespace meshlo::project_sync {

namespace {

// Prefers the message found in the reply body and falls back to the text for the status, as with
// an empty body.
std::unexpected<Error> list_failed(const std::string& body_text, long status) {
    return fail("Meshlo project list failed: " + api_error_message(body_text).value_or(http::status_text(status)));
}

}  // namespace

Result<MeshloProjectListResponse> list_meshlo_projects(const SyncLimits& limits) {
    auto token = TRY(require_session_token());

    auto reply = send_api_request(api_request("GET", harlix_api_url("/meshlo/projects"), token, limits), limits);
    if (!reply) {
        const http::Failure& f = reply.error();
        // A body failure with a nonzero status still tells how the server answered, so that status
        // picks the message below.
        if (f.kind != http::FailureKind::body || f.status == 0) return fail("Meshlo project list request failed");
        // A body that could not be read counts as empty.
        if (f.status < 200 || f.status >= 300) return list_failed("", f.status);
        return fail("parse Meshlo project list");
    }
    if (reply->status < 200 || reply->status >= 300) return list_failed(reply_text(*reply), reply->status);
    auto list = read_reply<MeshloProjectListResponse>(reply->body);
    if (!list) return fail("parse Meshlo project list");
    return std::move(*list);
}

}  // namespace meshlo::project_sync
