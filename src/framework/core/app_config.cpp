/*
 * Decodes the app.json text compiled into the program, once, into the AppConfig that app_config()
 * hands out. The record_of overloads tell the JSON decoder which key fills which member and which
 * keys must be present. load() then flattens the nested sections and fills build-time placeholders
 * in the policy directives, the updater endpoints and the updater key. The maker's host stays a
 * placeholder until content_security_policy() is asked for the policy text with a given host.
 */
#include "framework/core/app_config.hpp"

#include <algorithm>
#include <stdexcept>

#include "app_data.hpp"
#include "base/json.hpp"
#include "build_settings.hpp"

namespace meshlo::framework::core {

namespace {

// The nested sections of app.json, as written there.
struct SecuritySection {
    std::vector<std::string> csp;
};
struct BundleSection {
    std::vector<std::string> externalBin;
};
struct PluginsSection {
    // Decoded straight into the public type, with its placeholders still unfilled; load() fills
    // them while copying.
    UpdaterConfig updater;
};

// Mirrors the top level of app.json, so its members keep the JSON spelling. It lives only inside
// load(), which empties it into an AppConfig.
struct AppFile {
    std::string productName;
    std::string version;
    std::string identifier;
    PackageInfo package;
    BuildConfig build;
    std::vector<WindowConfig> windows;
    SecuritySection security;
    BundleSection bundle;
    PluginsSection plugins;
};

// The search resumes behind the inserted value, so a value that contains the placeholder is not
// expanded again. Replacing "{h}" with "x{h}" in "a{h}b" matches at 1, continues from 5 and ends
// with "ax{h}b". The placeholder must not be empty: an empty one would match at every step and the
// loop would not end.
void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

// Build settings that app.json names by placeholder.
std::string fill_build_settings(std::string text) {
    replace_all(text, "{apiBase}", build::api_base);
    replace_all(text, "{updaterPubkey}", build::updater_pubkey);
    replace_all(text, "{fontStylesheetHost}", build::font_stylesheet_host);
    replace_all(text, "{fontFileHost}", build::font_file_host);
    replace_all(text, "{zaiHost}", build::zai_api_host);
    // Placeholders not listed above pass through unchanged, "{makerHost}" among them, which
    // content_security_policy() fills later.
    return text;
}

AppConfig load() {
    auto file = json::decode_text<AppFile>(build::app_json);
    // The text is fixed at build time, so a decoding error cannot be mended while running; it
    // leaves through the app_config() call that triggered the load.
    if (!file) throw std::logic_error("app.json: " + file.error());
    AppConfig config;
    config.product_name = std::move(file->productName);
    config.version = std::move(file->version);
    config.identifier = std::move(file->identifier);
    config.package = std::move(file->package);
    config.build = std::move(file->build);
    config.windows = std::move(file->windows);
    // Order is kept, because content_security_policy() joins the directives in the order they have
    // here.
    for (auto& directive : file->security.csp) config.csp.push_back(fill_build_settings(directive));
    config.external_bin = std::move(file->bundle.externalBin);
    for (auto& endpoint : file->plugins.updater.endpoints)
        config.updater.endpoints.push_back(fill_build_settings(endpoint));
    config.updater.pubkey = fill_build_settings(file->plugins.updater.pubkey);
    return config;
}

}  // namespace

// The type_identity argument carries no data; it selects the overload. Its template argument also
// brings this namespace into argument-dependent lookup, so generic code elsewhere can find the
// function. The same holds for the other public types below.
const json::Record<PackageInfo>& record_of(std::type_identity<PackageInfo>) {
    // A function-local static is built on the first call, safely across threads, and the returned
    // reference stays valid afterwards.
    static const auto r = json::Record<PackageInfo>("PackageInfo", [] { return PackageInfo{}; })
                              .field("name", &PackageInfo::name, json::Missing::required)
                              .field("version", &PackageInfo::version, json::Missing::required)
                              .field("authors", &PackageInfo::authors)
                              .field("description", &PackageInfo::description)
                              .field("packageName", &PackageInfo::package_name, json::Missing::required);
    return r;
}

// Only frontendDist is marked as required; a file without devUrl leaves dev_url empty.
const json::Record<BuildConfig>& record_of(std::type_identity<BuildConfig>) {
    static const auto r = json::Record<BuildConfig>("BuildConfig", [] { return BuildConfig{}; })
                              .field("devUrl", &BuildConfig::dev_url)
                              .field("frontendDist", &BuildConfig::frontend_dist, json::Missing::required);
    return r;
}

// Only the label is marked as required. Keys left out keep the defaults of WindowConfig, so an
// entry with just a label is a visible, resizable window of 800 by 600.
const json::Record<WindowConfig>& record_of(std::type_identity<WindowConfig>) {
    static const auto r = json::Record<WindowConfig>("WindowConfig", [] { return WindowConfig{}; })
                              .field("label", &WindowConfig::label, json::Missing::required)
                              .field("url", &WindowConfig::url)
                              .field("title", &WindowConfig::title)
                              .field("width", &WindowConfig::width)
                              .field("height", &WindowConfig::height)
                              .field("resizable", &WindowConfig::resizable)
                              .field("fullscreen", &WindowConfig::fullscreen)
                              .field("transparent", &WindowConfig::transparent)
                              .field("visible", &WindowConfig::visible)
                              .field("decorations", &WindowConfig::decorations)
                              .field("alwaysOnTop", &WindowConfig::always_on_top)
                              .field("skipTaskbar", &WindowConfig::skip_taskbar)
                              .field("shadow", &WindowConfig::shadow)
                              .field("focus", &WindowConfig::focus)
                              .field("closable", &WindowConfig::closable);
    return r;
}

const json::Record<UpdaterConfig>& record_of(std::type_identity<UpdaterConfig>) {
    static const auto r = json::Record<UpdaterConfig>("UpdaterConfig", [] { return UpdaterConfig{}; })
                              .field("endpoints", &UpdaterConfig::endpoints, json::Missing::required)
                              .field("pubkey", &UpdaterConfig::pubkey, json::Missing::required);
    return r;
}

namespace {

// The overloads for the private section types must share the unnamed namespace with those types,
// since argument-dependent lookup searches the namespace a type belongs to.
const json::Record<SecuritySection>& record_of(std::type_identity<SecuritySection>) {
    static const auto r = json::Record<SecuritySection>("SecuritySection", [] {
                              return SecuritySection{};
                          }).field("csp", &SecuritySection::csp, json::Missing::required);
    return r;
}

// externalBin may be left out, which leaves the list of sidecars empty.
const json::Record<BundleSection>& record_of(std::type_identity<BundleSection>) {
    static const auto r = json::Record<BundleSection>("BundleSection", [] {
                              return BundleSection{};
                          }).field("externalBin", &BundleSection::externalBin);
    return r;
}

const json::Record<PluginsSection>& record_of(std::type_identity<PluginsSection>) {
    static const auto r = json::Record<PluginsSection>("PluginsSection", [] {
                              return PluginsSection{};
                          }).field("updater", &PluginsSection::updater, json::Missing::required);
    return r;
}

// bundle is the one top-level key not marked as required; without it external_bin ends up empty. A
// new key added here also needs a member in AppFile and a line in load() to reach AppConfig.
const json::Record<AppFile>& record_of(std::type_identity<AppFile>) {
    static const auto r = json::Record<AppFile>("AppFile", [] { return AppFile{}; })
                              .field("productName", &AppFile::productName, json::Missing::required)
                              .field("version", &AppFile::version, json::Missing::required)
                              .field("identifier", &AppFile::identifier, json::Missing::required)
                              .field("package", &AppFile::package, json::Missing::required)
                              .field("build", &AppFile::build, json::Missing::required)
                              .field("windows", &AppFile::windows, json::Missing::required)
                              .field("security", &AppFile::security, json::Missing::required)
                              .field("bundle", &AppFile::bundle)
                              .field("plugins", &AppFile::plugins, json::Missing::required);
    return r;
}

}  // namespace

// Labels are compared exactly and the first match wins; an unknown label gives nullptr. The
// pointer refers into the windows vector, so it lasts as long as this AppConfig is neither changed
// nor destroyed.
const WindowConfig* AppConfig::window(std::string_view label) const {
    auto it = std::ranges::find(windows, label, &WindowConfig::label);
    return it == windows.end() ? nullptr : &*it;
}

const AppConfig& app_config() {
    // If load() throws, the static stays unbuilt and the next call tries again.
    static const AppConfig config = load();
    return config;
}

std::string content_security_policy(std::string_view maker_host) {
    std::string policy;
    for (const auto& directive : app_config().csp) {
        // The separator goes in front of a directive once there is text before it, so the policy
        // does not end in one: "a" and "b" give "a; b".
        if (!policy.empty()) policy += "; ";
        policy += directive;
    }
    // Works on the joined copy, so one pass covers all directives and the shared configuration
    // keeps its placeholder for a call with another host.
    replace_all(policy, "{makerHost}", maker_host);
    return policy;
}

}  // namespace meshlo::framework::core
