#pragma once
// The records of the maker's project API: the project list and the source-pull verdict.
// Read strictly (duplicate and missing fields fail the whole reply); the list is written
// out again with every field, absent values as null.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace meshlo::project_sync {

struct MeshloProjectApp {
    std::string id;
    std::string name;
    std::optional<std::string> publicPath;
    std::optional<std::string> deployedUrl;
    std::optional<std::string> generationTier;
    std::optional<std::string> updatedAt;
};

struct MeshloProjectBuild {
    std::string id;
    std::string appId;
    std::optional<std::string> status;
    std::optional<std::string> validationStatus;
    std::optional<std::string> generationTier;
    std::optional<std::string> updatedAt;
};

struct MeshloProjectSourceReadiness {
    std::string status;
    std::string label;
    std::string message;
    std::optional<MeshloProjectBuild> build;
    bool canPull = false;
};

struct MeshloProjectListItem {
    MeshloProjectApp app;
    MeshloProjectSourceReadiness source;
};

struct MeshloProjectListResponse {
    std::vector<MeshloProjectListItem> items;
    std::uint32_t limit = 0;
    std::uint32_t offset = 0;
};

struct MeshloSourcePackage {
    std::string downloadUrl;
    std::string fileName;
    std::string contentType;
    std::uint64_t sizeBytes = 0;
    std::string buildId;
    std::string expiresAt;
    std::string tokenScope;
};

struct MeshloSourcePullResponse {
    std::string status;
    std::optional<MeshloProjectApp> app;
    MeshloProjectSourceReadiness source;
    std::optional<MeshloSourcePackage> sourcePackage;
};

const json::Record<MeshloProjectApp>& record_of(std::type_identity<MeshloProjectApp>);
const json::Record<MeshloProjectBuild>& record_of(std::type_identity<MeshloProjectBuild>);
const json::Record<MeshloProjectSourceReadiness>& record_of(std::type_identity<MeshloProjectSourceReadiness>);
const json::Record<MeshloProjectListItem>& record_of(std::type_identity<MeshloProjectListItem>);
const json::Record<MeshloProjectListResponse>& record_of(std::type_identity<MeshloProjectListResponse>);
const json::Record<MeshloSourcePackage>& record_of(std::type_identity<MeshloSourcePackage>);
const json::Record<MeshloSourcePullResponse>& record_of(std::type_identity<MeshloSourcePullResponse>);

}  // namespace meshlo::project_sync
