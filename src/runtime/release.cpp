/*
 * Fetches the release record, decodes it and picks the asset that can be installed on x86_64
 * Linux. The feed's JSON becomes a GithubRelease, whose strings select_linux_asset moves into the
 * LatestHermesRelease that callers get. The name test for bare programs is also what the install
 * uses to decide how to unpack, so a change to it affects both the choice and the unpacking.
 */
#include "runtime/release.hpp"

#include "base/endpoints.hpp"
#include "base/http.hpp"
#include "base/text.hpp"

namespace meshlo::runtime {

const json::Record<GithubAsset>& record_of(std::type_identity<GithubAsset>) {
    using A = GithubAsset;
    constexpr auto req = json::Missing::required;
    static const auto r = json::Record<A>("GithubAsset", [] { return A{}; })
                              .field("name", &A::name, req)
                              .field("browser_download_url", &A::browser_download_url, req)
                              .field("size", &A::size, req);
    return r;
}

const json::Record<GithubRelease>& record_of(std::type_identity<GithubRelease>) {
    using R = GithubRelease;
    constexpr auto req = json::Missing::required;
    // html_url is the one field here not marked as required. A release lacking one of the others
    // fails to decode.
    static const auto r = json::Record<R>("GithubRelease", [] { return R{}; })
                              .field("tag_name", &R::tag_name, req)
                              .field("name", &R::name, req)
                              .field("html_url", &R::html_url)
                              .field("assets", &R::assets, req);
    return r;
}

bool is_bare_executable_name(std::string_view name) {
    // Matched against the end of the lowercased name, so ".gz" already covers
    // "hermes-linux-x64.tar.gz". Entries have to be in lower case or they would never match.
    static constexpr std::string_view not_programs[] = {
        // archives
        ".zip",
        ".tar",
        ".tgz",
        ".gz",
        ".bz2",
        ".tbz",
        ".tbz2",
        ".xz",
        ".txz",
        ".zst",
        ".tzst",
        ".lz",
        ".lzma",
        ".lz4",
        ".z",
        ".7z",
        ".rar",
        ".cpio",
        // packages
        ".deb",
        ".rpm",
        ".apk",
        ".pkg",
        ".dmg",
        ".msi",
        ".msix",
        ".exe",
        ".snap",
        ".flatpak",
        ".whl",
        ".jar",
        ".nupkg",
        // checksums
        ".sha1",
        ".sha256",
        ".sha512",
        ".md5",
        ".sha1sum",
        ".sha256sum",
        ".sha512sum",
        ".md5sum",
        ".sum",
        ".checksum",
        ".checksums",
        ".b3",
        // signatures and certificates
        ".sig",
        ".asc",
        ".gpg",
        ".minisig",
        ".sigstore",
        ".p7s",
        ".pem",
        ".crt",
        ".cert",
        // text, documents and scripts
        ".txt",
        ".md",
        ".rst",
        ".json",
        ".yaml",
        ".yml",
        ".toml",
        ".xml",
        ".html",
        ".htm",
        ".csv",
        ".log",
        ".pdf",
        ".spdx",
        ".sbom",
        ".sh",
        ".ps1",
        ".bat",
        ".cmd",
    };
    std::string lowered = text::ascii_lower(name);
    for (std::string_view extension : not_programs)
        if (lowered.ends_with(extension)) return false;
    // Other dots do no harm: "hermes-1.2-linux-x64" ends in no listed extension and counts as a
    // program.
    return true;
}

namespace {

bool installable_asset(const GithubAsset& asset) {
    std::string name = text::ascii_lower(asset.name);
    // The tests must all hold for the same asset. "Hermes-Linux-x86_64.zip" passes with a listed
    // size of 1025 and an https address; at 1024 it does not, nor does "hermes-linux-arm64.zip" at
    // whatever size, as it names none of the three x86_64 spellings.
    return asset.size > 1024 && http::is_https_url(asset.browser_download_url) && name.contains("linux") &&
           (name.contains("x86_64") || name.contains("x64") || name.contains("amd64")) &&
           (name.ends_with(".zip") || is_bare_executable_name(name)) && name.contains("hermes");
}

}  // namespace

// Takes the release by value so that its strings can be moved out instead of copied.
LatestHermesRelease select_linux_asset(GithubRelease release) {
    LatestHermesRelease out;
    out.tag_name = std::move(release.tag_name);
    out.name = std::move(release.name);
    out.html_url = std::move(release.html_url);
    // The first fitting asset in the feed's order wins, even if a later one would fit as well.
    // Returning at once also means that the moved-from asset is not read again.
    for (auto& asset : release.assets) {
        if (!installable_asset(asset)) continue;
        out.install_asset_name = std::move(asset.name);
        out.install_asset_url = std::move(asset.browser_download_url);
        out.installable = true;
        return out;
    }
    // Reached only when no asset fitted; the name and address of an asset then stay unset, which
    // the install takes as nothing to download. The text uses out.tag_name because
    // release.tag_name has already been moved from.
    out.note = "Release " + out.tag_name +
               " has no Linux x86_64 executable or zip asset. Install the agent runtime yourself and choose its "
               "program, or put a Hermes-compatible runtime on PATH or beside the application.";
    return out;
}

Result<LatestHermesRelease> fetch_latest_hermes_release() {
    // A failed request returns here with its own error, and max_release_record_bytes is the limit
    // passed along for the reply.
    auto body = TRY(http::fetch_body(
        http::https_get_request(endpoints().release_feed, release_get_limits(max_release_record_bytes))));
    auto release = json::decode_text<GithubRelease>(body);
    // The decoder's own error is replaced by the general decode message, so callers do not learn
    // which field was at fault.
    if (!release) return fail(http::decode_failure().message);
    return select_linux_asset(std::move(*release));
}

}  // namespace meshlo::runtime
