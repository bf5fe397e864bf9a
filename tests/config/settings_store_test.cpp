/*
 * Drives the settings store through real files: each test loads a store from one path, saves
 * through it, then compares the bytes on disk and the record in memory. Failures come back as
 * values whose message is checked word for word, from the load or from the save. googletest builds
 * a new fixture for each test, so every test works in its own temporary folder. Expected bytes are
 * computed with the same JSON function the tests name, so a change in the JSON layout alone does
 * not fail here.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "config/settings_store.hpp"
#include "platform/files.hpp"
#include "support/temp_dir.hpp"

using namespace meshlo::config;
namespace fs = std::filesystem;

namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    // An ofstream does not create folders and fails without a sound, so the folder comes first.
    // The stream is a temporary and closes at the end of its statement, before a store reads the
    // file.
    void write(const std::string& bytes) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }
    std::string contents(const fs::path& p) { return meshlo::platform::read_file(p).value(); }
    // Matches by prefix, because the rest of a backup's name is not fixed here. The folder must
    // exist, or the directory iterator throws.
    std::vector<fs::path> backups() {
        std::vector<fs::path> out;
        for (auto& e : fs::directory_iterator(file.parent_path()))
            if (e.path().filename().string().starts_with("settings.json.bak.")) out.push_back(e.path());
        return out;
    }

    // Members are initialised in declaration order: root reads dir and file reads root, so these
    // three lines must keep their order.
    meshlo::test::TempDir dir;
    fs::path root = dir.path();
    fs::path file = root / "Harlix Meshlo V2" / "settings.json";
};

TEST_F(SettingsStoreTest, FirstStartCreatesTheFolderButNotTheFile) {
    auto store = load_settings_store_at(file);
    ASSERT_TRUE(store);
    EXPECT_TRUE(fs::is_directory(file.parent_path()));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ((*store)->current(), default_settings());
    ASSERT_TRUE((*store)->save(default_settings()));
    EXPECT_EQ(contents(file), settings_to_pretty_json(default_settings()));
}

TEST_F(SettingsStoreTest, UnreadableRecordGivesDefaultsAndIsKeptBeforeTheFirstSave) {
    // Empty text, a byte order mark, text after the object and a null hotkey all lose the whole
    // record. All four are valid UTF-8; bytes that are not make the load itself fail, as
    // StartUpFailures shows.
    for (std::string bytes : {std::string(""), std::string("\xEF\xBB\xBF{}"), std::string("{} trailing"),
                              std::string("{\"hotkey\":null}")}) {
        SCOPED_TRACE(bytes);
        // Removes the file and backup of the previous round; otherwise the count of one backup
        // would fail from the second round on.
        fs::remove_all(file.parent_path());
        write(bytes);
        auto store = load_settings_store_at(file);
        ASSERT_TRUE(store);
        EXPECT_EQ((*store)->current(), default_settings());
        EXPECT_EQ(contents(file), bytes) << "the file stays as it is until a save";
        Settings next = default_settings();
        next.theme = "light";
        ASSERT_TRUE((*store)->save(next));
        auto kept = backups();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(contents(kept[0]), bytes);
        EXPECT_EQ(contents(file), settings_to_pretty_json(next));
    }
}

TEST_F(SettingsStoreTest, PartialRecordKeepsDefaultsForMissingKeys) {
    // A missing key costs only that key, unlike the null hotkey above, which makes the record
    // unreadable.
    write(R"({"theme":"solarized"})");
    auto store = load_settings_store_at(file);
    ASSERT_TRUE(store);
    Settings want = default_settings();
    want.theme = "solarized";
    EXPECT_EQ((*store)->current(), want);
}

TEST_F(SettingsStoreTest, StartUpFailures) {
    // A folder in the file's place, or bytes that are not UTF-8: "read settings.json".
    fs::create_directories(file);
    auto dir_store = load_settings_store_at(file);
    ASSERT_FALSE(dir_store);
    EXPECT_EQ(dir_store.error().message(), "read settings.json");
    fs::remove_all(file);

    write("{\"theme\":\"\xff\"}");
    auto bad_utf8 = load_settings_store_at(file);
    ASSERT_FALSE(bad_utf8);
    EXPECT_EQ(bad_utf8.error().message(), "read settings.json");

    // A file in place of the settings folder: "create settings dir".
    fs::path blocked = root / "blocked" / "settings.json";
    std::ofstream(root / "blocked") << "x";
    auto no_dir = load_settings_store_at(blocked);
    ASSERT_FALSE(no_dir);
    EXPECT_EQ(no_dir.error().message(), "create settings dir");
}

TEST_F(SettingsStoreTest, FailedWriteStillReplacesTheRecordInMemory) {
    auto store = load_settings_store_at(file);
    ASSERT_TRUE(store);
    // Made after the load, since a directory already there would stop the load with "read
    // settings.json".
    fs::create_directories(file);  // a directory in the file's place
    Settings next = default_settings();
    next.hotkey = "Alt+Space";
    auto saved = (*store)->save(next);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "write settings.json");
    // A caller that gets an error from save must not assume the old record is still current.
    EXPECT_EQ((*store)->current().hotkey, "Alt+Space");
}

TEST_F(SettingsStoreTest, SaveThroughASymlinkKeepsTheLink) {
    fs::create_directories(file.parent_path());
    fs::path real = root / "real-settings.json";
    // The target does not exist yet, but its folder does, so the load counts as a first start and
    // the save can create the target.
    fs::create_symlink(real, file);
    auto store = load_settings_store_at(file);
    ASSERT_TRUE(store);
    ASSERT_TRUE((*store)->save(default_settings()));
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(contents(real), settings_to_pretty_json(default_settings()));

    fs::remove(file);
    fs::create_symlink(root / "missing-folder" / "settings.json", file);  // dangling
    auto failed = (*store)->save(default_settings());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "write settings.json");
}

TEST_F(SettingsStoreTest, ConcurrentSavesLeaveTheNewestRecordInTheFile) {
    auto store = load_settings_store_at(file);
    ASSERT_TRUE(store);
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                Settings s = default_settings();
                // Each of the 200 saves has its own theme, such as "t3-17", so a file left by an
                // older save cannot pass for the newest one.
                s.theme = "t" + std::to_string(t) + "-" + std::to_string(i);
                ASSERT_TRUE((*store)->save(s));
            }
        });
    }
    for (auto& w : writers) w.join();
    // Which thread saves last is open; the file only has to agree with memory once all have
    // joined.
    EXPECT_EQ(contents(file), settings_to_pretty_json((*store)->current()));
    std::size_t entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(file.parent_path())) ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary files are left behind";
}

}  // namespace
