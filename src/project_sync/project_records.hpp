#pragma once
// The records of the maker's project API: the project list and the source-pull verdict.
// Read strictly (duplicate and missing fields fail the whole reply); the list is written
// out again with every field, absent values as null.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// The text of a reply that is not one JSON value, with where the reader stopped: "EOF while
// parsing a value at line 1 column 11" (also an object, a list, a string), "trailing
// characters at line 1 column 4", "invalid unicode code point at line L column C"; other
// reader texts as the JSON reader gives them.
std::string reply_syntax_error(std::string_view body, const std::string& reader_message);

// A record error of a reply that was read as JSON; "duplicate field `{}`" gets the place
// of the repeated key, " at line L column C".
std::string reply_record_error(std::string_view body, const json::DuplicateKeys& duplicates,
                               const std::string& record_message);

// Reads a reply body as one record `T`.
template <class T>
json::Decoded<T> read_reply(std::string_view body) {
    auto doc = json::parse_document(body);
    if (!doc) return std::unexpected(reply_syntax_error(body, doc.error()));
    json::Context c;
    c.duplicates = &doc->duplicates;
    auto record = json::Codec<T>::decode(doc->value, c);
    if (!record) return std::unexpected(reply_record_error(body, doc->duplicates, record.error()));
    return record;
}

}  // namespace meshlo::project_sync
