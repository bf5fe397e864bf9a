#pragma once
// The part of the agent's environment that names its model provider, and whether that
// provider can be given to the agent at all.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.hpp"

namespace meshlo::hermes {

enum class ProviderFamily { openai, openrouter, anthropic, zai, gemini, nous, custom, local, other };

struct AgentProviderKind {
    ProviderFamily family = ProviderFamily::other;
    std::string other_id;  // the trimmed id, for `other`
    bool operator==(const AgentProviderKind&) const = default;
};

// Maps a provider id, trimmed and compared exactly, to its kind.
AgentProviderKind provider_kind(std::string_view provider_id);

struct AgentProviderEnv {
    std::string provider;
    AgentProviderKind kind;
    std::optional<std::string> base_url;
    std::optional<std::string> api_key;
    std::optional<std::string> key_variable;
    std::optional<std::string> model;
    std::filesystem::path agent_home;
    std::optional<std::filesystem::path> workspace_root;
    std::map<std::string, std::string> env;
};

// Reads only `provider`, `model` and `baseUrl` of the settings.
AgentProviderEnv agent_provider_env(const config::Settings& provider_settings, const std::optional<std::string>& key,
                                    const std::filesystem::path& agent_home,
                                    const std::optional<std::filesystem::path>& workspace_root);

// The message that blocks a start with this provider, or none.
std::optional<std::string> provider_requirement_message(const AgentProviderEnv& env);

// The environment's names in byte order.
std::vector<std::string> sorted_env_keys(const AgentProviderEnv& env);

// Variables that only this program may give the agent: inherited values are removed.
const std::vector<std::string>& provider_variables();

}  // namespace meshlo::hermes
