#pragma once
// The application configuration (app.json at the repository root), compiled into the
// program: identity, the window definitions, the page security policy, the bundle's
// sidecars and the updater section. Fixed for the whole run.
#include <string>
#include <string_view>
#include <vector>

namespace meshlo::framework::core {

struct PackageInfo {
    std::string name;
    std::string version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct BuildConfig {
    std::string dev_url;        // the development server of the front end
    std::string frontend_dist;  // the front end's build folder, from the repository root
};

// One window; the defaults are those of a window that sets nothing.
struct WindowConfig {
    std::string label;
    std::string url = "index.html";
    std::string title;
    int width = 800;
    int height = 600;
    bool resizable = true;
    bool fullscreen = false;
    bool transparent = false;
    bool visible = true;
    bool decorations = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool shadow = true;
    bool focus = true;
    bool closable = true;
};

struct UpdaterConfig {
    std::vector<std::string> endpoints;  // the update manifest's address, https
    std::string pubkey;                  // base64 minisign public key; empty: installs refused
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    PackageInfo package;
    BuildConfig build;
    std::vector<WindowConfig> windows;
    std::vector<std::string> csp;           // directives in order; "{makerHost}" is filled when served
    std::vector<std::string> external_bin;  // sidecars shipped beside the executable ("binaries/hermes")
    UpdaterConfig updater;

    const WindowConfig* window(std::string_view label) const;
};

// Decoded once on first use; build-time hosts and keys are filled in.
const AppConfig& app_config();

// The content security policy text with `maker_host` as the maker's API host.
std::string content_security_policy(std::string_view maker_host);

}  // namespace meshlo::framework::core
