/*
 * Answers request paths from a table of compressed files built into the program. find_asset()
 * looks up the path, decompresses the entry into a new string on each call and derives the content
 * type from the suffix. is_html() and served_security_policy() give the caller what it needs to
 * attach the policy to pages.
 */
#include "framework/core/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

#include "base/endpoints.hpp"
#include "base/log.hpp"
#include "framework/core/app_config.hpp"

namespace meshlo::framework::core {

namespace {

constexpr std::string_view html_type = "text/html; charset=utf-8";

std::string_view content_type_of(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> types{{
        {".html", html_type},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".map", "application/json"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain; charset=utf-8"},
    }};
    // Suffixes include the dot and no listed one ends in another, so order does not matter. Case
    // counts: "/a.PNG" gets the fallback type.
    for (const auto& [suffix, type] : types)
        if (path.ends_with(suffix)) return type;
    return "application/octet-stream";
}

std::optional<std::string> decompress(const StoredAsset& stored) {
    std::string bytes(stored.size, '\0');
    // Passed in as the room available and set by the decoder to the bytes written.
    size_t size = bytes.size();
    auto status = BrotliDecoderDecompress(stored.brotli.size(), reinterpret_cast<const uint8_t*>(stored.brotli.data()),
                                          &size, reinterpret_cast<uint8_t*>(bytes.data()));
    // A shorter result would leave zero bytes at the end, so the size must match exactly.
    if (status != BROTLI_DECODER_RESULT_SUCCESS || size != stored.size) {
        log::app().error("embedded asset {} does not decompress", stored.path);
        return std::nullopt;
    }
    return bytes;
}

// "https://api.example:8443/x" -> "api.example:8443"
std::string_view host_of(std::string_view url) {
    if (auto scheme_end = url.find("://"); scheme_end != std::string_view::npos) url.remove_prefix(scheme_end + 3);
    url = url.substr(0, url.find_first_of("/?#"));
    if (auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
    return url;
}

}  // namespace

std::optional<Asset> find_asset(std::string_view path) {
    // Mapped before the lookup, so the content type also comes from the ".html" suffix.
    if (path == "/") path = "/index.html";
    auto table = stored_assets();
    auto it = std::ranges::find(table, path, &StoredAsset::path);
    if (it == table.end()) return std::nullopt;
    auto bytes = decompress(*it);
    // To the caller this looks like an unknown path; the error log tells them apart.
    if (!bytes) return std::nullopt;
    return Asset{std::move(*bytes), std::string(content_type_of(path))};
}

// Compares the full text, so "text/html" without the charset does not count.
bool is_html(std::string_view content_type) { return content_type == html_type; }

std::string served_security_policy() { return content_security_policy(host_of(endpoints().api_base)); }

}  // namespace meshlo::framework::core
