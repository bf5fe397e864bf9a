/*
 * Holds the live settings record in memory and mirrors it to a JSON file. A save swaps the record
 * under mutex_ and takes a generation number, then does its disk work under save_mutex_, so
 * readers calling current() do not wait for the file. Loading prepares the folder, clears old
 * temporaries, picks the starting record and tells the store whether its first save must copy the
 * existing file aside.
 */
#include "config/settings_store.hpp"

#include <chrono>
#include <sys/stat.h>
#include <system_error>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "base/os_error.hpp"
#include "base/text.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"

namespace meshlo::config {

namespace fs = std::filesystem;

namespace {

// settings.json holds a small record; anything larger is not ours.
constexpr std::size_t max_settings_bytes = 16uz * 1024 * 1024;
// A temporary file this old belongs to no save still running.
constexpr std::chrono::seconds stale_temporary_age{60};

// Ends the program rather than hand out a record that a failed copy or move may have left half
// changed.
[[noreturn]] void poisoned_lock() { fatal_exit("settings mutex"); }

}  // namespace

SettingsStore::SettingsStore(fs::path path, Settings initial, FirstSave first_save)
    : path_(std::move(path)), settings_(std::move(initial)), backup_pending_(first_save == FirstSave::keep_backup) {}

Settings SettingsStore::current() const {
    std::lock_guard lock(mutex_);
    if (poisoned_) poisoned_lock();
    try {
        return settings_;
    } catch (...) {
        poisoned_ = true;
        throw;
    }
}

Result<> SettingsStore::save(Settings next) {
    std::uint64_t mine;
    {
        std::lock_guard lock(mutex_);
        if (poisoned_) poisoned_lock();
        try {
            settings_ = std::move(next);
        } catch (...) {
            poisoned_ = true;
            throw;
        }
        // Numbered under the same lock as the replacement, so a higher generation means a later
        // record.
        mine = ++generation_;
    }

    // mutex_ is already released here. Where both locks are held, save_mutex_ comes first, and
    // that single order rules out a deadlock.
    std::lock_guard saving(save_mutex_);
    // If saves 1 and 2 both replace the record and save 2 writes first, save 1 finds 2 >= 1 and
    // reports success without writing.
    if (written_generation_ >= mine) return {};  // a newer record already reached the file

    Settings newest;
    std::uint64_t newest_generation;
    {
        std::lock_guard lock(mutex_);
        // Copied afresh, because a later save may have replaced the record while this one waited
        // for save_mutex_.
        newest = settings_;
        newest_generation = generation_;
    }
    std::string text;
    try {
        text = settings_to_pretty_json(newest);
    } catch (const std::exception& e) {
        return fail("serialize settings", Error(e.what()));
    }

    if (backup_pending_) {
        // The file could not be read as settings: keep it before the first save replaces it.
        fs::path backup = platform::backup_path(path_);
        std::error_code ec;
        fs::copy_file(path_, backup, fs::copy_options::overwrite_existing, ec);
        if (ec)
            log::app().warn("could not keep unreadable settings.json as {}: {}", backup.string(), os_error_text(ec));
        else
            log::app().warn("settings.json could not be read as settings; kept it as {}", backup.string());
        // Cleared so that a later save does not copy the new settings.json as if it were the
        // unreadable one.
        backup_pending_ = false;
    }

    if (auto written = platform::rewrite_user_file(path_, text); !written)
        return fail("write settings.json", written.error());
    // Reached after a successful write; on failure the old number stays, so a save still waiting
    // does its own write.
    written_generation_ = newest_generation;
    return {};
}

Result<std::shared_ptr<SettingsStore>> load_settings_store() {
    auto dir = platform::settings_dir();
    if (!dir) return fail("no OS config dir available");
    return load_settings_store_at(*dir / "settings.json");
}

Result<std::shared_ptr<SettingsStore>> load_settings_store_at(const fs::path& file) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec || !fs::is_directory(file.parent_path())) {
        // The path can exist as something other than a folder with ec still clear, so the message
        // needs an error of its own.
        if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
        return fail("create settings dir", Error(os_error_text(ec)));
    }
    platform::remove_stale_temporaries(file, stale_temporary_age);
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return std::make_shared<SettingsStore>(file, default_settings(), FirstSave::overwrite);

    auto bytes = platform::read_regular_file(file, max_settings_bytes);
    if (!bytes) return fail("read settings.json", bytes.error());
    if (!text::is_valid_utf8(*bytes)) return fail("read settings.json", Error("stream did not contain valid UTF-8"));

    auto parsed = read_settings_file(*bytes);
    // Text that is valid UTF-8 but not settings still opens a store on defaults, whereas the read
    // and UTF-8 failures above return an error and no store.
    if (!parsed) return std::make_shared<SettingsStore>(file, default_settings(), FirstSave::keep_backup);
    return std::make_shared<SettingsStore>(file, std::move(*parsed), FirstSave::overwrite);
}

}  // namespace meshlo::config
