/*
 * Describes the pull's result as a JSON record and builds the result for a pull that failed.
 */
#include "project_sync/pull_result.hpp"

namespace meshlo::project_sync {

const json::Record<MeshloProjectPullResult>& record_of(std::type_identity<MeshloProjectPullResult>) {
    using R = MeshloProjectPullResult;
    // Unlike the API reply records, no field here is marked required. A new member needs its own
    // line here to be part of the record.
    static const auto record = json::Record<R>("MeshloProjectPullResult", [] { return R{}; })
                                   .field("status", &R::status)
                                   .field("appId", &R::appId)
                                   .field("buildId", &R::buildId)
                                   .field("localRootPath", &R::localRootPath)
                                   .field("filesWritten", &R::filesWritten)
                                   .field("conflicts", &R::conflicts)
                                   .field("message", &R::message)
                                   .field("logs", &R::logs);
    return record;
}

MeshloProjectPullResult failed_pull_result(const std::string& app_id, std::optional<std::string> build_id,
                                           const std::string& local_root_path, const std::string& message,
                                           std::vector<std::string> logs) {
    // The values are matched to members by position, so they must follow the struct's declaration
    // order. A failed result carries 0 files written and no conflicts, whatever happened before
    // the failure; details belong in `message` and `logs`.
    return MeshloProjectPullResult{"failed", app_id,  std::move(build_id), local_root_path, 0,
                                   {},       message, std::move(logs)};
}

}  // namespace meshlo::project_sync
