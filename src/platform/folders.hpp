#pragma once
// Known folders on Linux (XDG base directories) standing in for the Windows known folders.
#include <filesystem>
#include <optional>
#include <string>

namespace meshlo::platform {

// $XDG_CONFIG_HOME, else ~/.config. None when neither can be worked out.
std::optional<std::filesystem::path> config_dir();
// $XDG_DATA_HOME, else ~/.local/share.
std::optional<std::filesystem::path> data_dir();
// $XDG_CACHE_HOME, else ~/.cache.
std::optional<std::filesystem::path> cache_dir();
// The documents folder that user-dirs.dirs names, whether it exists or not; when it names
// none (or the home folder itself), ~/Documents if that folder exists.
std::optional<std::filesystem::path> documents_dir();
// $HOME, else the passwd entry.
std::optional<std::filesystem::path> home_dir();

// The user's passwd entry: its home folder and login shell, either of which may be empty.
struct Account {
    std::string home;
    std::string shell;
};
// Read with getpwuid_r, so any thread may ask. None when the database has no entry.
std::optional<Account> user_account();

// "<config>/Harlix Meshlo V2": where settings.json lives.
std::optional<std::filesystem::path> settings_dir();
// "<data>/com.harlix.meshlo.v2": the application's own folder.
std::optional<std::filesystem::path> app_data_dir();

inline constexpr const char* app_identifier = "com.harlix.meshlo.v2";

}  // namespace meshlo::platform
