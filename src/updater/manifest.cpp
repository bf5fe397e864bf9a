/*
 * Turns the JSON text of an update manifest into a Release. decode() checks the JSON and fills a
 * Manifest whose fields are all optional, so read_manifest decides what is required and words the
 * error. The version and the date are checked before any address is looked for, so their errors
 * come first. The address and signature come either from the platforms object or from the top
 * level, never mixed.
 */
#include "updater/manifest.hpp"

#include <map>

#include "base/json.hpp"
#include "base/text.hpp"
#include "updater/rfc3339.hpp"

namespace meshlo::updater {

namespace {

struct PlatformEntry {
    std::optional<std::string> url;
    std::optional<std::string> signature;
};

struct Manifest {
    std::optional<std::string> version;
    std::optional<std::string> name;  // older manifests carry the version here
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::optional<std::map<std::string, PlatformEntry>> platforms;
    std::optional<std::string> url;
    std::optional<std::string> signature;
};

// Ties the JSON keys to the members. The record is built on the first call and kept in a static,
// so the returned reference stays valid.
const json::Record<PlatformEntry>& record_of(std::type_identity<PlatformEntry>) {
    static const auto r = json::Record<PlatformEntry>("PlatformEntry", [] { return PlatformEntry{}; })
                              .field("url", &PlatformEntry::url)
                              .field("signature", &PlatformEntry::signature);
    return r;
}

const json::Record<Manifest>& record_of(std::type_identity<Manifest>) {
    static const auto r = json::Record<Manifest>("Manifest", [] { return Manifest{}; })
                              .field("version", &Manifest::version)
                              .field("name", &Manifest::name)
                              .field("notes", &Manifest::notes)
                              .field("pub_date", &Manifest::pub_date)
                              .field("platforms", &Manifest::platforms)
                              .field("url", &Manifest::url)
                              .field("signature", &Manifest::signature);
    return r;
}

std::unexpected<Error> unreadable(const std::string& reason) {
    return fail("The update manifest could not be read: " + reason);
}

Result<Manifest> decode(std::string_view body) {
    auto doc = json::parse_document(body);
    if (!doc) return fail(doc.error());
    // A body such as [] is valid JSON but has no fields to read, so it gets an error about its
    // type.
    if (!doc->value.is_object()) return fail(json::invalid_type(doc->value, "struct Manifest"));
    json::Context c;
    // Points into doc, which therefore has to live until the decoding below is done.
    c.duplicates = &doc->duplicates;
    auto m = json::Codec<Manifest>::decode(doc->value, c);
    if (!m) return fail(m.error());
    return *m;
}

}  // namespace

Result<Release> read_manifest(std::string_view body) {
    auto decoded = decode(body);
    if (!decoded) return unreadable(decoded.error().message());
    const Manifest& m = *decoded;
    Release r;
    // The name is used only when the version is absent. A version that is present but malformed
    // fails below, even beside a well-formed name.
    auto version = m.version ? m.version : m.name;
    if (!version) return unreadable("missing field `version`");
    auto semver = parse_semver(*version);
    if (!semver) return unreadable("`" + *version + "` is not a semantic version");
    r.version = *version;
    r.semver = *semver;
    // The date is only checked, not passed on in the Release; a manifest without one is accepted.
    if (m.pub_date && !is_rfc3339(*m.pub_date))
        return unreadable("`pub_date` \"" + *m.pub_date + "\" is not an RFC 3339 date and time");
    r.notes = m.notes;

    // The top-level address counts only when there is no platforms object. With one present, even
    // an empty one, url and signature at the top are not looked at.
    if (!m.platforms) {
        if (!m.url) return unreadable("missing field `url`");
        if (!m.signature) return unreadable("missing field `signature`");
        r.url = *m.url;
        r.signature = *m.signature;
        return r;
    }
    for (const char* key : platform_keys) {
        auto it = m.platforms->find(key);
        if (it == m.platforms->end()) continue;
        const auto& entry = it->second;
        // An incomplete entry is passed over like an absent one: if linux-x86_64-appimage has a
        // url but no signature, linux-x86_64 is tried next.
        if (!entry.url || !entry.signature) continue;
        r.url = *entry.url;
        r.signature = *entry.signature;
        return r;
    }
    // Returned without the prefix from unreadable(), because the manifest itself could be read.
    return fail("None of the fallback platforms `" + text::quoted_list({platform_keys.begin(), platform_keys.end()}) +
                "` were found in the response `platforms` object");
}

}  // namespace meshlo::updater
