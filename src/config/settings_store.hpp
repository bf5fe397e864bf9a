#pragma once
// The one live Settings record, mirrored in settings.json.
#include <filesystem>
#include <memory>
#include <mutex>

#include "base/error.hpp"
#include "config/settings.hpp"

namespace meshlo::config {

// What the first save does with the file found at start: one that could not be read is kept
// beside the new one, so nothing the user had is lost.
enum class FirstSave { overwrite, keep_backup };

class SettingsStore {
public:
    SettingsStore(std::filesystem::path path, Settings initial, FirstSave first_save);

    const std::filesystem::path& path() const { return path_; }

    // A whole copy of the current record.
    Settings current() const;

    // Replaces the record in memory, then rewrites the file. Saves are serialised so the
    // file always ends up holding the newest record placed in memory.
    Result<> save(Settings next);

private:
    std::filesystem::path path_;
    mutable std::mutex mutex_;  // the settings lock: only copies and replacements under it
    Settings settings_;
    mutable bool poisoned_ = false;

    std::mutex save_mutex_;                 // orders whole serialise-and-write steps
    std::uint64_t generation_ = 0;          // under mutex_: bumped by every replacement
    std::uint64_t written_generation_ = 0;  // under save_mutex_
    bool backup_pending_;                   // under save_mutex_
};

// Opens the store at "<config>/Harlix Meshlo V2/settings.json".
Result<std::shared_ptr<SettingsStore>> load_settings_store();
Result<std::shared_ptr<SettingsStore>> load_settings_store_at(const std::filesystem::path& settings_file);

inline Settings current_settings(const SettingsStore& store) { return store.current(); }
inline Result<> save_settings(SettingsStore& store, Settings next) { return store.save(std::move(next)); }

}  // namespace meshlo::config
