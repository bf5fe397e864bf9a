// Install, update and rollback of the managed copy from a local HTTPS release feed.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "config/settings.hpp"
#include "release_server.hpp"
#include "runtime/extract.hpp"
#include "runtime/install.hpp"
#include "runtime/metadata.hpp"
#include "runtime/validation.hpp"
#include "support/sandbox.hpp"
#include "support/zip_builder.hpp"

namespace meshlo::runtime {
namespace {

namespace fs = std::filesystem;
using test::ZipEntry;
using test::ZipMethod;

// 4096 bytes, well over the 1024 a download needs. The archives store it uncompressed, since a run
// of one letter would otherwise shrink to almost nothing.
std::string padding() { return std::string(4096, 'p'); }

// The program sits in a subfolder under another name, so an install must search for it and provide
// it as hermes at the top. The modes carry the file type too: 040755 is a folder, 0100755 a
// regular executable file.
std::string runtime_zip(const std::string& version, const std::string& program_name = "bin/hermes-agent") {
    return test::build_zip(
        {{"bin/", "", ZipMethod::stored, 040755},
         {program_name, test::fake_program_script(test::agent_runtime(version)), ZipMethod::deflate, 0100755},
         {"README.txt", padding(), ZipMethod::stored}});
}

// Runs the install code in the test process against a local feed. A test publishes with offer(),
// then calls install() or rollback() and looks at the folders, the record and the returned status.
class ManagedInstall : public ::testing::Test {
protected:
    test::Sandbox sandbox;
    test::ReleaseServer server;
    fs::path current() const { return sandbox.managed_root() / "current"; }
    fs::path previous() const { return sandbox.managed_root() / "previous"; }

    // The feed offers one asset named `name`, served with `body`.
    void offer(const std::string& tag, const std::string& name, std::string body, int status = 200) {
        server.on("GET", "/assets/" + name, test::FakeReply(status, std::move(body), "application/octet-stream"));
        // The feed answers 200 whatever status the asset has, so a failing case fails at the
        // download and not at the release lookup.
        server.serve_feed(
            200, test::release_json(tag, {{name, server.url("/assets/" + name), 50'000}}, "https://h/releases/" + tag));
    }
    // The default settings configure no path, so the returned status can describe the managed
    // copy.
    Result<HermesRuntimeStatus> install() {
        return install_or_update_hermes(sandbox.app(), config::default_settings());
    }
    Result<HermesRuntimeStatus> rollback() {
        return rollback_managed_runtime(sandbox.app(), config::default_settings());
    }
    // Validates the copy on disk instead of trusting the record. On failure the reason becomes the
    // returned text, so a failed comparison shows why.
    std::string current_version() const {
        auto v = validate_hermes_binary_path(current() / "hermes");
        return v ? *v : "invalid: " + v.error().message();
    }
};

// Follows the folders and the record through two installs and two rollbacks. A rollback swaps
// current and previous, so doing it twice must lead back to the starting point.
TEST_F(ManagedInstall, FirstAndSecondInstallThenRollbackTwice) {
    const auto root = sandbox.managed_root();
    offer("v1.0.0", "hermes-linux-x86_64.zip", runtime_zip("Hermes Agent v1.0.0"));
    auto first = install();
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(first->pathSource, RuntimePathSource::managed);
    EXPECT_EQ(first->resolvedPath, (current() / "hermes").string());
    EXPECT_EQ(first->currentVersion, "Hermes Agent v1.0.0");
    EXPECT_FALSE(first->rollbackAvailable);
    // The unpacked tree is kept as it was; current/hermes is provided in addition to the file the
    // archive had in bin.
    EXPECT_TRUE(fs::exists(current() / "bin" / "hermes-agent"));
    EXPECT_FALSE(fs::exists(root / "staging"));
    EXPECT_FALSE(fs::exists(previous()));
    auto record = read_runtime_metadata();
    EXPECT_EQ(record.managedPath, (current() / "hermes").string());
    EXPECT_EQ(record.managedVersion, "Hermes Agent v1.0.0");
    // previousPath names the place a previous copy would have, even when there is none. The unset
    // previousVersion is what tells that nothing has been there yet.
    EXPECT_EQ(record.previousPath, (previous() / "hermes").string());
    EXPECT_EQ(record.previousVersion, std::nullopt);
    EXPECT_EQ(record.latestVersion, "v1.0.0");
    EXPECT_EQ(record.latestReleaseUrl, "https://h/releases/v1.0.0");
    EXPECT_TRUE(record.lastCheckedAt);
    EXPECT_EQ(record.lastError, std::nullopt);
    struct stat st {};
    ASSERT_EQ(::stat((current() / "hermes").c_str(), &st), 0);
    // Masking with 07777 takes in the set-ID and sticky bits as well, so exactly 0755 means that
    // none of them is set.
    EXPECT_EQ(st.st_mode & 07777, 0755u);

    // The second release is a bare program instead of a zip, so the update also covers the other
    // kind of asset.
    offer("v2.0.0", "hermes-agent-linux-x86_64",
          test::fake_program_script(test::agent_runtime("Hermes Agent v2.0.0")) + "#" + padding());
    auto second = install();
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(second->currentVersion, "Hermes Agent v2.0.0");
    EXPECT_TRUE(second->rollbackAvailable);
    record = read_runtime_metadata();
    EXPECT_EQ(record.managedVersion, "Hermes Agent v2.0.0");
    EXPECT_EQ(record.previousVersion, "Hermes Agent v1.0.0");
    EXPECT_EQ(validate_hermes_binary_path(previous() / "hermes").value_or(""), "Hermes Agent v1.0.0");
    // Kept to compare with the record after the second rollback.
    const auto after_install = record;

    auto back = rollback();
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->currentVersion, "Hermes Agent v1.0.0");
    EXPECT_EQ(current_version(), "Hermes Agent v1.0.0");
    // The swap folder exists while the two copies trade places and must be gone once they have.
    EXPECT_FALSE(fs::exists(root / "rollback-swap"));
    record = read_runtime_metadata();
    EXPECT_EQ(record.managedVersion, "Hermes Agent v1.0.0");
    EXPECT_EQ(record.previousVersion, "Hermes Agent v2.0.0");
    // A rollback changes which copy is in use, not what is known about releases: v2.0.0 stays the
    // latest version and the time of the last check stays the same.
    EXPECT_EQ(record.latestVersion, after_install.latestVersion);
    EXPECT_EQ(record.lastCheckedAt, after_install.lastCheckedAt);

    auto again = rollback();
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(current_version(), "Hermes Agent v2.0.0");
    // Comparing whole records catches any field that two swaps do not bring back.
    EXPECT_EQ(read_runtime_metadata(), after_install);
}

// Each failure must leave both the working copy and runtime.json as they were, whatever stage it
// came from: download, size check, unpacking or validation.
TEST_F(ManagedInstall, FailuresLeaveTheCopyInUse) {
    offer("v1.0.0", "hermes-linux-x86_64.zip", runtime_zip("Hermes Agent v1.0.0"));
    ASSERT_TRUE(install());
    // Set up apart from offer() because the reply needs a Location header.
    server.on("GET", "/assets/to-http", test::FakeReply(302).header("Location", "http://127.0.0.1:9/x"));
    struct Case {
        const char* what;
        std::string name;
        // The two junk bodies mark the size limit: 1023 bytes are refused as too small, while 1024
        // pass that check and fail later as "Not a zip archive".
        std::string body;
        int status;
        std::string message;
    } cases[] = {
        {"no runtime inside", "hermes-linux-x64.zip", test::build_zip({{"docs/readme", padding(), ZipMethod::stored}}),
         200, "downloaded asset did not contain hermes executable"},
        {"a namesake inside", "hermes-linux-x64.zip",
         test::build_zip(
             {{"hermes", test::fake_program_script(test::javascript_compiler()), ZipMethod::deflate, 0100755},
              {"pad", padding(), ZipMethod::stored}}),
         200, "binary is the React Native Hermes JavaScript compiler, not the Hermes Agent ACP runtime"},
        {"1023 bytes", "hermes-linux-x64.zip", std::string(1023, 'z'), 200,
         "downloaded asset is too small to be a Hermes runtime"},
        {"1024 bytes of junk", "hermes-linux-x64.zip", std::string(1024, 'z'), 200, "Not a zip archive"},
        {"asset 404", "hermes-linux-x64.zip", "", 404, ""},
    };
    for (const auto& c : cases) {
        // Taken anew for each case and compared byte for byte, so even the newer release v9 must
        // not be noted when its install fails.
        const std::string before = sandbox.read_runtime_json();
        offer("v9", c.name, c.body, c.status);
        auto r = install();
        ASSERT_FALSE(r) << c.what;
        // The text for a 404 holds the server's address and the asset's name, so it is put
        // together here and the table leaves it empty.
        std::string expected = c.status == 404 ? "HTTP status client error (404 Not Found) for url (" +
                                                     server.url("/assets/" + c.name) + ")"
                                               : c.message;
        EXPECT_EQ(r.error().message(), expected) << c.what;
        EXPECT_EQ(current_version(), "Hermes Agent v1.0.0") << c.what;
        EXPECT_EQ(sandbox.read_runtime_json(), before) << c.what;
    }

    // A download that is redirected to plain http is refused.
    server.serve_feed(200, test::release_json("v9", {{"hermes-linux-x64.zip", server.url("/assets/to-http"), 50'000}}));
    auto redirected = install();
    ASSERT_FALSE(redirected);
    EXPECT_EQ(redirected.error().message(), "error following redirect for url (http://127.0.0.1:9/x)");
    EXPECT_EQ(current_version(), "Hermes Agent v1.0.0");
}

// README.txt alone puts 4096 uncompressed bytes into the archive, so a cap of 2000 is passed
// during the download. It then fails before staging or current exist.
TEST_F(ManagedInstall, DownloadOverTheCapIsRefused) {
    offer("v1.0.0", "hermes-linux-x86_64.zip", runtime_zip("Hermes Agent v1.0.0"));
    InstallLimits limits;
    limits.max_download_bytes = 2000;
    auto r = install_or_update_hermes(sandbox.app(), config::default_settings(), limits);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "error decoding response body");
    EXPECT_FALSE(fs::exists(sandbox.managed_root() / "staging"));
    EXPECT_FALSE(fs::exists(current()));
}

// A release without a fitting asset is not an error of the call: it returns a status whose
// lastError explains it. The same note goes into the record, so later statuses can show it too.
TEST_F(ManagedInstall, NoInstallableAssetRecordsTheNote) {
    server.serve_feed(200, test::release_json("v3", {{"hermes-windows-x64.zip", "https://h/w.zip", 9000}}));
    auto r = install();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->pathSource, RuntimePathSource::missing);
    ASSERT_TRUE(r->lastError);
    EXPECT_TRUE(r->lastError->starts_with("Release v3 has no Linux x86_64 executable or zip asset."));
    EXPECT_EQ(read_runtime_metadata().lastError, r->lastError);
    EXPECT_FALSE(fs::exists(current()));
}

// Entries that point outside the target, by .., an absolute path, a drive letter, a share or
// backslashes, must not create anything there. They don't stop the install either: the valid
// entries of the same archive are still unpacked and the runtime works.
TEST_F(ManagedInstall, HostileEntriesStayInsideStaging) {
    // The process id keeps runs at the same time from seeing each other's files in the shared
    // temporary folder.
    const std::string outside = "meshlo-outside-" + std::to_string(::getpid());
    const fs::path abs = fs::temp_directory_path() / outside;
    const std::string lib = "library content " + padding();
    // The name with a zero byte is given its length, 11, as a plain literal would end at that
    // byte. 0120777 marks a symbolic link and 0106755 a regular file with both set-ID bits.
    // sub/../hermes stays inside once resolved, so it is accepted, and the backslash in
    // lib\data.bin acts as a folder separator.
    auto bytes = test::build_zip({
        {"../" + outside, "x"},
        {"a/../../" + outside, "x"},
        {abs.string(), "x"},
        {"C:/" + outside, "x"},
        {"\\\\srv\\share\\" + outside, "x"},
        {"..\\" + outside, "x"},
        {std::string("nul\0/../../", 11) + outside, "x"},
        {"link-out", "/etc", ZipMethod::stored, 0120777},
        {"setid", "s", ZipMethod::stored, 0106755},
        {"sub/../hermes", test::fake_program_script(test::agent_runtime("Hermes Agent v7")), ZipMethod::xz, 0100755},
        {"lib\\data.bin", lib, ZipMethod::zstd},
        {"folder-without-slash", "", ZipMethod::stored, 040755},
        {"folder-without-slash/inside", "in"},
    });
    offer("v7", "hermes-linux-x86_64.zip", bytes);
    auto r = install();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->currentVersion, "Hermes Agent v7");
    EXPECT_EQ(test::read_text(current() / "lib" / "data.bin"), lib);
    EXPECT_FALSE(fs::exists(abs));
    // How far up an entry lands depends on its number of .. steps and on the folder it is unpacked
    // in, so every level from the managed root up to just below / is checked.
    for (auto dir = sandbox.managed_root(); dir != dir.root_path(); dir = dir.parent_path())
        EXPECT_FALSE(fs::exists(dir / outside)) << dir;
    // exists() follows links, and /etc is there, so a link that had been created would be noticed.
    EXPECT_FALSE(fs::exists(current() / "link-out"));
    // This entry is a folder by its mode alone, without the usual trailing slash. Had it been
    // written as a file, the entry inside it could not have been created.
    EXPECT_EQ(test::read_text(current() / "folder-without-slash" / "inside"), "in");
    // On Linux "C:" is an ordinary relative name, so a drive path taken literally would end up in
    // the current folder.
    EXPECT_FALSE(fs::exists(fs::path("C:") / outside));
    struct stat st {};
    ASSERT_EQ(::stat((current() / "setid").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07000, 0u) << "set-ID bits were applied";
}

// The total is counted over all entries: a and b unpack to 1,048,576 bytes each and would fit
// alone, but their 2,097,152 pass the limit of 1,500,000. The last entry declares 10 bytes and
// holds 1 MiB; it has to fail although it is far below its limits.
TEST(ExtractReleaseZip, LimitsAndBombs) {
    test::Sandbox sandbox;
    const std::string big(1 << 20, 'b');
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
        ExtractLimits limits;
        std::string message;
    } cases[] = {
        {"too many entries",
         {{"a", "1"}, {"b", "2"}, {"c", "3"}},
         {2, 1 << 30},
         "release asset has more than 2 entries"},
        {"too much in total",
         {{"a", big, ZipMethod::zstd}, {"b", big, ZipMethod::xz}},
         {10, 1'500'000},
         "release asset unpacks to more than 1500000 bytes"},
        {"an entry that lies about its size", {{"a", big, ZipMethod::xz, 0100644, 10u}}, {10, 1 << 30}, ""},
    };
    for (const auto& c : cases) {
        auto staging = sandbox.dir() / "staging";
        // A failed extraction can leave the entries before the failure on disk, so each case
        // starts with an empty folder.
        fs::remove_all(staging);
        fs::create_directories(staging);
        auto r = extract_release_zip(test::build_zip(c.entries), staging, c.limits);
        ASSERT_FALSE(r) << c.what;
        if (!c.message.empty()) {
            EXPECT_EQ(r.error().message(), c.message) << c.what;
        }
    }
}

// Writes two entries per compression method and expects the same bytes and permissions back from
// each.
TEST(ExtractReleaseZip, StreamsEveryMethodIntoItsFile) {
    test::Sandbox sandbox;
    auto staging = sandbox.dir() / "staging";
    fs::create_directories(staging);
    std::string content;
    // The unsigned product wraps at 2^32, so neighbouring lines get very different numbers: i = 1
    // gives 2654435761 and i = 2 gives 1013904226. That keeps the text from shrinking to a trivial
    // stream, as one repeated letter would.
    for (int i = 0; content.size() < 600'000; ++i) content += std::to_string(i * 2654435761u) + " runtime data\n";
    std::vector<ZipEntry> entries;
    for (auto method : {ZipMethod::stored, ZipMethod::deflate, ZipMethod::deflate64, ZipMethod::bzip2, ZipMethod::lzma,
                        ZipMethod::zstd, ZipMethod::xz}) {
        auto number = std::to_string(static_cast<int>(method));
        // The method's number stands at the front here and at the end in the second entry, so no
        // two entries hold the same bytes and a mix-up between them would show.
        entries.emplace_back("m" + number + "/file", number + content, method, 0100750);
        entries.emplace_back("m" + number + "/described", content + number, method);
        // With a data descriptor the checksum and sizes follow the data instead of standing in the
        // header before it, so the reader must cope without them at first.
        entries.back().data_descriptor = true;
    }
    auto r = extract_release_zip(test::build_zip(entries), staging);
    ASSERT_TRUE(r) << r.error().message();
    for (const auto& e : entries) {
        // EXPECT_TRUE on the comparison keeps a mismatch from printing some 600,000 bytes twice.
        EXPECT_TRUE(test::read_text(staging / e.name) == e.content) << e.name;
        struct stat st {};
        ASSERT_EQ(::stat((staging / e.name).c_str(), &st), 0);
        // The mask drops the file type from the mode, so 0100750 is compared as 0750.
        EXPECT_EQ(st.st_mode & 0777, e.unix_mode & 0777) << e.name;
    }
}

// Damage that shows only at the end of an entry, such as a wrong checksum, is found after most of
// the data has been written. The partial file must then be removed.
TEST(ExtractReleaseZip, DamagedEntryLeavesNoFile) {
    test::Sandbox sandbox;
    auto staging = sandbox.dir() / "staging";
    fs::create_directories(staging);
    const std::string big(1 << 20, 'b');
    struct Case {
        const char* what;
        ZipEntry damaged;
    } cases[] = {
        {"bad crc", {"bad", big, ZipMethod::deflate, 0100644, std::nullopt, 1234}},
        {"short of its size", {"bad", big, ZipMethod::zstd, 0100644, (1u << 20) + 1}},
        {"cut short", {"bad", big, ZipMethod::deflate64}},
    };
    // Leaves at most 100 raw bytes for an entry that should unpack to 1 MiB, so its data ends
    // early.
    cases[2].damaged.cut_raw_to = 100;
    for (const auto& c : cases) {
        // The sound entry comes first, so it is already unpacked when the damaged one fails. It
        // stays; just the damaged entry's own file is taken away.
        auto r = extract_release_zip(test::build_zip({{"good", "fine"}, c.damaged}), staging);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(test::read_text(staging / "good"), "fine") << c.what;
        EXPECT_FALSE(fs::exists(staging / "bad")) << c.what;
    }
}

TEST(FindHermesExecutable, FilesBeforeFoldersLastFolderFirst) {
    test::Sandbox sandbox;
    auto top = sandbox.dir() / "staging";
    test::write_text(top / "a" / "hermes", "");
    test::write_text(top / "b" / "Hermes-Agent", "");
    // Either a/hermes or b/Hermes-Agent satisfies this, as both lie one folder below top.
    EXPECT_EQ(find_hermes_executable(top)->parent_path().parent_path(), top);
    // A match directly in the top folder wins over those in subfolders, and letter case does not
    // matter.
    test::write_text(top / "HERMES", "");
    EXPECT_EQ(find_hermes_executable(top), top / "HERMES");
    // A folder that doesn't exist gives an empty result, not an error.
    EXPECT_EQ(find_hermes_executable(sandbox.dir() / "none"), std::nullopt);
}

// Builds the managed folders by hand instead of installing, which allows states an install would
// not normally leave, such as a swap folder from a rollback that was cut off.
class ManagedRollback : public ::testing::Test {
protected:
    test::Sandbox sandbox;
    // Initialised from sandbox, so it must stay declared after it.
    fs::path root = sandbox.managed_root();
    void put(const std::string& folder, const std::string& version) const {
        sandbox.write_program(root / folder / "hermes", test::agent_runtime(version));
    }
    // Gives "none" for a copy that is absent as well as for one that fails validation.
    std::string version_in(const std::string& folder) const {
        return validate_hermes_binary_path(root / folder / "hermes").value_or("none");
    }
    Result<HermesRuntimeStatus> rollback() {
        return rollback_managed_runtime(sandbox.app(), config::default_settings());
    }
};

// The check for a previous runtime comes before any change. An empty previous folder does not
// count as one, and on refusal even the leftover swap folder stays and no record is written.
TEST_F(ManagedRollback, NoPreviousChangesNothing) {
    put("current", "v1");
    fs::create_directories(root / "previous");
    fs::create_directories(root / "rollback-swap" / "x");
    auto r = rollback();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "no previous managed Hermes runtime is available");
    EXPECT_EQ(version_in("current"), "v1");
    EXPECT_TRUE(fs::exists(root / "rollback-swap" / "x"));
    EXPECT_FALSE(fs::exists(root / "runtime.json"));
}

// With no current copy the previous one is moved, not swapped, so nothing is left to roll back to.
TEST_F(ManagedRollback, OnlyPreviousBecomesCurrent) {
    put("previous", "v0");
    // A record that can't be parsed is treated as empty. The versions are taken from the record
    // and not from the programs, so managedVersion stays unset below although the copy itself
    // reports v0.
    sandbox.write_runtime_json("not json");
    auto r = rollback();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(version_in("current"), "v0");
    EXPECT_FALSE(fs::exists(root / "previous"));
    RuntimeMetadata expected;
    expected.managedPath = (root / "current" / "hermes").string();
    expected.previousPath = (root / "previous" / "hermes").string();
    EXPECT_EQ(read_runtime_metadata(), expected);
}

// A swap folder left by an interrupted rollback is dealt with before the new one starts. Beside
// both copies it is removed. Without current it is put back as current: A returns, then trades
// places with B. Without previous it becomes previous: A joins current B, and the rollback then
// makes A current.
TEST_F(ManagedRollback, LeftoverSwapIsSettledFirst) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> folders;
        std::string current_after, previous_after;
    } cases[] = {
        {"stale swap beside both copies is removed",
         {{"current", "A"}, {"previous", "B"}, {"rollback-swap", "C"}},
         "B",
         "A"},
        {"swap without current is restored, not deleted", {{"rollback-swap", "A"}, {"previous", "B"}}, "B", "A"},
        {"swap without previous becomes previous", {{"current", "B"}, {"rollback-swap", "A"}}, "A", "B"},
    };
    for (const auto& c : cases) {
        // Clears the copies and the record of the case before, as each case depends on exactly
        // which folders exist.
        fs::remove_all(root);
        for (const auto& [folder, version] : c.folders) put(folder, version);
        auto r = rollback();
        ASSERT_TRUE(r) << c.what << ": " << r.error().message();
        EXPECT_EQ(version_in("current"), c.current_after) << c.what;
        EXPECT_EQ(version_in("previous"), c.previous_after) << c.what;
        EXPECT_FALSE(fs::exists(root / "rollback-swap")) << c.what;
    }
}

// The rollback works on the managed folders, but the status it returns comes from the usual
// discovery, where a configured path goes first. So it reports the configured program while
// current has in fact changed to v0.
TEST_F(ManagedRollback, ConfiguredRuntimeIsWhatTheStatusReports) {
    put("current", "v1");
    put("previous", "v0");
    auto configured =
        sandbox.write_program(sandbox.dir() / "mine" / "hermes", test::agent_runtime("Hermes Agent mine"));
    auto settings = config::default_settings();
    settings.hermesPath = configured.string();
    auto r = rollback_managed_runtime(sandbox.app(), settings);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->pathSource, RuntimePathSource::configured);
    EXPECT_EQ(r->currentVersion, "Hermes Agent mine");
    EXPECT_EQ(version_in("current"), "v0");
}

}  // namespace
}  // namespace meshlo::runtime
