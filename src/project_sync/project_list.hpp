#pragma once
// The signed-in account's cloud projects, one page as the API gives it.
#include "base/error.hpp"
#include "project_sync/project_records.hpp"
#include "project_sync/sync_limits.hpp"

namespace meshlo::project_sync {

// Fails with "read Harlix session token", "Sign in to Harlix before syncing projects.",
// "Meshlo project list request failed", "Meshlo project list failed: {}" or
// "parse Meshlo project list".
Result<MeshloProjectListResponse> list_meshlo_projects(const SyncLimits& limits = {});

}  // namespace meshlo::project_sync
