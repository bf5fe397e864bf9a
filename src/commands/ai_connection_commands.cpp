// Commands of the AI connections and the maker's account.
#include "ai_connection/account_login.hpp"
#include "ai_connection/ai_connection.hpp"
#include "ai_connection/api_health.hpp"
#include "ai_connection/connection_status.hpp"
#include "commands/areas.hpp"
#include "commands/command_table.hpp"
#include "config/settings_store.hpp"

namespace meshlo::commands {

using config::SettingsStore;

// Rows added with add_task carry no claims, so a status call sent right behind a login is not
// ordered after it.
void add_ai_connection_commands(CommandTable& t) {
    t.add_sync("list_ai_provider_presets", uses_nothing,
               [](const Call&) { return json_answer(ai_connection::ai_provider_presets()); });
    // The single profile is wrapped in a vector, so the answer is a JSON array with one element.
    t.add_sync("list_ai_connection_profiles", uses_nothing,
               [](const Call&) { return json_answer(std::vector{ai_connection::managed_ai_connection_profile()}); });
    // The settings are copied first, so that a keyring slow to answer holds only the secrets.
    t.add_in_steps("get_ai_connection_status", reads({Resource::settings}), reads({Resource::secrets}),
                   [](const Call& c) -> FirstStep {
                       auto settings = config::current_settings(c.state<SettingsStore>("settings"));
                       // The settings are captured by value because this lambda outlives the first
                       // step and runs when only the secrets are claimed.
                       return [settings] { return json_answer(ai_connection::build_ai_connection_status(settings)); };
                   });
    // Answers null for an accepted URL. A missing `baseUrl` throws inside arg and is answered with
    // the "invalid args" text instead of the message below.
    t.add_sync("validate_local_ai_endpoint", uses_nothing, [](const Call& c) {
        if (ai_connection::is_http_base_url(c.arg<std::string>("baseUrl"))) return null_answer();
        return Answer::failure("Local/custom AI needs a valid http:// or https:// base URL.");
    });
    t.add_task("check_harlix_api_connection",
               [](const Call&) { return json_answer(ai_connection::check_harlix_api_connection()); });
    // The email is decoded before the password, so when both are missing the failure names
    // `email`.
    t.add_task("login_harlix_account", [](const Call& c) {
        auto email = c.arg<std::string>("email");
        auto password = c.arg<std::string>("password");
        auto& store = c.state<SettingsStore>("settings");
        return answer(ai_connection::login_harlix_account(store, email, password));
    });
}

}  // namespace meshlo::commands
