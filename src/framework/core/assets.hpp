#pragma once
// The front end's build output, compressed into the program when it is built and
// decompressed only when served on meshlo://localhost/.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace meshlo::framework::core {

struct Asset {
    std::string bytes;         // decompressed content
    std::string content_type;  // e.g. "text/html; charset=utf-8"
};

// The asset at `path`, a request path without query or fragment ("/index.html",
// "/assets/index-1a2b3c4d.js"); "/" is the entry page "/index.html". Lookup is exact:
// nothing for an unknown path (answer 404).
std::optional<Asset> find_asset(std::string_view path);

// Whether an answer with this content type is a page that gets the security policy.
bool is_html(std::string_view content_type);

// The table the build generates from the front end's output folder (find_asset reads it;
// this listing is for tests).
struct StoredAsset {
    std::string_view path;    // from the folder's root, beginning with "/"
    std::string_view brotli;  // the compressed bytes
    std::size_t size;         // the size once decompressed
};
std::span<const StoredAsset> stored_assets();

// The content security policy sent as the "Content-Security-Policy" header of every
// HTML answer. The maker's host is that of endpoints().api_base, the other hosts are
// build settings.
std::string served_security_policy();

}  // namespace meshlo::framework::core
