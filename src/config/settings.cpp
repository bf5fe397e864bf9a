/*
 * Holds the default settings and the tables that tie each member to its JSON key. One table per
 * type serves both directions, so the settings file and the command answers share their keys.
 * Reading from text or from a parsed value, and writing compact or pretty, are thin calls over
 * these tables.
 */
#include "config/settings.hpp"

#include "base/endpoints.hpp"

namespace meshlo::config {

// Members not set here keep their initial values from the struct: no `hermesPath`, no workspace
// root, no enabled servers, not onboarded.
Settings default_settings() {
    Settings s;
    s.hotkey = "Super+H";
    s.model = "harlix/drel-default";
    s.provider = "harlix";
    s.baseUrl = managed_relay_url();
    s.aiConnectionMode = "harlix_managed";
    s.aiConnectionProvider = "harlix-managed";
    s.aiConnectionLabel = "Drel Default";
    s.aiConnectionModelAlias = "harlix/drel-default";
    s.aiConnectionBaseUrl = managed_relay_url();
    s.aiConnectionSecretName = "HARLIX_AGENT_TOKEN";
    // The values follow the member order of `PanelLayout`: visible, side, width, height. The chat
    // panel is thus shown on the left, 420 wide with no height, and the terminal is hidden at the
    // bottom, 300 high with no width. Reordering the struct would shift them.
    s.panelsChat = {true, "left", 420, std::nullopt};
    s.panelsTerminal = {false, "bottom", std::nullopt, 300};
    s.panelsFiles = {false, "right", 300, std::nullopt};
    s.opacity = 0.95f;
    s.theme = "dark";
    return s;
}

const json::Record<PanelLayout>& record_of(std::type_identity<PanelLayout>) {
    using json::Missing;
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. A panel must state `visible` and `side`; its sizes are not marked as required.
    static const auto record = json::Record<PanelLayout>("PanelLayout", [] { return PanelLayout{}; })
                                   .field("visible", &PanelLayout::visible, Missing::required)
                                   .field("side", &PanelLayout::side, Missing::required)
                                   .field("width", &PanelLayout::width)
                                   .field("height", &PanelLayout::height);
    return record;
}

// A new member of `Settings` needs a line here as well, or it is neither read nor written. The
// three panels are records of their own and go through the table above.
const json::Record<Settings>& record_of(std::type_identity<Settings>) {
    static const auto record =
        json::Record<Settings>("Settings", default_settings)
            .field("hotkey", &Settings::hotkey)
            .field("model", &Settings::model)
            .field("provider", &Settings::provider)
            .field("baseUrl", &Settings::baseUrl)
            .field("aiConnectionMode", &Settings::aiConnectionMode)
            .field("aiConnectionProvider", &Settings::aiConnectionProvider)
            .field("aiConnectionLabel", &Settings::aiConnectionLabel)
            .field("aiConnectionModelAlias", &Settings::aiConnectionModelAlias)
            .field("aiConnectionBaseUrl", &Settings::aiConnectionBaseUrl)
            .field("aiConnectionSecretName", &Settings::aiConnectionSecretName)
            .field("aiConnectionAcknowledgedUnavailable", &Settings::aiConnectionAcknowledgedUnavailable)
            .field("hermesPath", &Settings::hermesPath)
            .field("panelsChat", &Settings::panelsChat)
            .field("panelsTerminal", &Settings::panelsTerminal)
            .field("panelsFiles", &Settings::panelsFiles)
            .field("opacity", &Settings::opacity)
            .field("theme", &Settings::theme)
            .field("onboarded", &Settings::onboarded)
            .field("enabledMcpServers", &Settings::enabledMcpServers)
            .field("workspaceRoot", &Settings::workspaceRoot);
    return record;
}

json::Decoded<Settings> read_settings_file(std::string_view text) { return json::decode_text<Settings>(text); }

json::Decoded<Settings> settings_from_ipc(const json::Value& value) { return json::decode<Settings>(value); }

std::string settings_to_json(const Settings& s) { return json::compact(json::encode(s)); }

// Same content as the compact form; only the layout differs.
std::string settings_to_pretty_json(const Settings& s) { return json::pretty(json::encode(s)); }

}  // namespace meshlo::config
