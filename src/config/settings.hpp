#pragma once
// The user's settings record and its JSON form.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace meshlo::config {

struct PanelLayout {
    bool visible = false;
    std::string side;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    bool operator==(const PanelLayout&) const = default;
};

struct Settings {
    std::string hotkey;
    std::string model;
    std::string provider;
    std::string baseUrl;
    std::string aiConnectionMode;
    std::string aiConnectionProvider;
    std::string aiConnectionLabel;
    std::string aiConnectionModelAlias;
    std::string aiConnectionBaseUrl;
    std::string aiConnectionSecretName;
    bool aiConnectionAcknowledgedUnavailable = false;
    std::string hermesPath;
    PanelLayout panelsChat;
    PanelLayout panelsTerminal;
    PanelLayout panelsFiles;
    float opacity = 0.95f;
    std::string theme;
    bool onboarded = false;
    std::vector<std::string> enabledMcpServers;
    std::optional<std::string> workspaceRoot;
    bool operator==(const Settings&) const = default;
};

Settings default_settings();
inline Settings clone_settings(const Settings& s) { return s; }

const json::Record<PanelLayout>& record_of(std::type_identity<PanelLayout>);
const json::Record<Settings>& record_of(std::type_identity<Settings>);

// The contents of settings.json, by the strict file-reading rules.
json::Decoded<Settings> read_settings_file(std::string_view text);
// A command argument already parsed by the bridge (for tests).
json::Decoded<Settings> settings_from_ipc(const json::Value& value);

std::string settings_to_json(const Settings& s);         // compact
std::string settings_to_pretty_json(const Settings& s);  // the file's layout

}  // namespace meshlo::config
