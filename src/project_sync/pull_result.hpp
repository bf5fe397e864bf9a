#pragma once
// The one answer of a source pull or dry run, failures included.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace meshlo::project_sync {

struct MeshloProjectPullResult {
    std::string status;  // "ready", "conflict", "failed", or the API's own status when not ready
    std::string appId;
    std::optional<std::string> buildId;
    std::string localRootPath;
    std::uint64_t filesWritten = 0;
    std::vector<std::string> conflicts;
    std::string message;
    std::vector<std::string> logs;
};

const json::Record<MeshloProjectPullResult>& record_of(std::type_identity<MeshloProjectPullResult>);

MeshloProjectPullResult failed_pull_result(const std::string& app_id, std::optional<std::string> build_id,
                                           const std::string& local_root_path, const std::string& message,
                                           std::vector<std::string> logs);

}  // namespace meshlo::project_sync
