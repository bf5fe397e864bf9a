#include "project_sync/project_records.hpp"

namespace meshlo::project_sync {

using json::Missing;
using json::Record;

const Record<MeshloProjectApp>& record_of(std::type_identity<MeshloProjectApp>) {
    using R = MeshloProjectApp;
    static const auto record = Record<R>("MeshloProjectApp", [] { return R{}; })
                                   .field("id", &R::id, Missing::required)
                                   .field("name", &R::name, Missing::required)
                                   .field("publicPath", &R::publicPath)
                                   .field("deployedUrl", &R::deployedUrl)
                                   .field("generationTier", &R::generationTier)
                                   .field("updatedAt", &R::updatedAt);
    return record;
}

const Record<MeshloProjectBuild>& record_of(std::type_identity<MeshloProjectBuild>) {
    using R = MeshloProjectBuild;
    static const auto record = Record<R>("MeshloProjectBuild", [] { return R{}; })
                                   .field("id", &R::id, Missing::required)
                                   .field("appId", &R::appId, Missing::required)
                                   .field("status", &R::status)
                                   .field("validationStatus", &R::validationStatus)
                                   .field("generationTier", &R::generationTier)
                                   .field("updatedAt", &R::updatedAt);
    return record;
}

const Record<MeshloProjectSourceReadiness>& record_of(std::type_identity<MeshloProjectSourceReadiness>) {
    using R = MeshloProjectSourceReadiness;
    static const auto record = Record<R>("MeshloProjectSourceReadiness", [] { return R{}; })
                                   .field("status", &R::status, Missing::required)
                                   .field("label", &R::label, Missing::required)
                                   .field("message", &R::message, Missing::required)
                                   .field("build", &R::build)
                                   .field("canPull", &R::canPull, Missing::required);
    return record;
}

const Record<MeshloProjectListItem>& record_of(std::type_identity<MeshloProjectListItem>) {
    using R = MeshloProjectListItem;
    static const auto record = Record<R>("MeshloProjectListItem", [] { return R{}; })
                                   .field("app", &R::app, Missing::required)
                                   .field("source", &R::source, Missing::required);
    return record;
}

const Record<MeshloProjectListResponse>& record_of(std::type_identity<MeshloProjectListResponse>) {
    using R = MeshloProjectListResponse;
    static const auto record = Record<R>("MeshloProjectListResponse", [] { return R{}; })
                                   .field("items", &R::items, Missing::required)
                                   .field("limit", &R::limit, Missing::required)
                                   .field("offset", &R::offset, Missing::required);
    return record;
}

const Record<MeshloSourcePackage>& record_of(std::type_identity<MeshloSourcePackage>) {
    using R = MeshloSourcePackage;
    static const auto record = Record<R>("MeshloSourcePackage", [] { return R{}; })
                                   .field("downloadUrl", &R::downloadUrl, Missing::required)
                                   .field("fileName", &R::fileName, Missing::required)
                                   .field("contentType", &R::contentType, Missing::required)
                                   .field("sizeBytes", &R::sizeBytes, Missing::required)
                                   .field("buildId", &R::buildId, Missing::required)
                                   .field("expiresAt", &R::expiresAt, Missing::required)
                                   .field("tokenScope", &R::tokenScope, Missing::required);
    return record;
}

const Record<MeshloSourcePullResponse>& record_of(std::type_identity<MeshloSourcePullResponse>) {
    using R = MeshloSourcePullResponse;
    static const auto record = Record<R>("MeshloSourcePullResponse", [] { return R{}; })
                                   .field("status", &R::status, Missing::required)
                                   .field("app", &R::app)
                                   .field("source", &R::source, Missing::required)
                                   .field("sourcePackage", &R::sourcePackage);
    return record;
}

}  // namespace meshlo::project_sync
