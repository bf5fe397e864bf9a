// The update commands as the front end meets them: a copy of the headless host in a folder
// of its own talks to an HTTPS update server on 127.0.0.1 signed with a throwaway key.
#include <chrono>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "minisign_signer.hpp"
#include "platform/child.hpp"
#include "platform/files.hpp"
#include "support/host_process.hpp"
#include "support/temp_dir.hpp"
#include "support/test_tls.hpp"
#include "support/zip_builder.hpp"
#include "update_server.hpp"

namespace fs = std::filesystem;
using meshlo::test::HostProcess;
using meshlo::test::MinisignKey;
using meshlo::test::UpdateServer;

namespace {

using nlohmann::json;

// Expected when `platforms` has neither key of this build, whatever version is offered: a newer
// and an older manifest both get it.
const std::string fallback_error =
    "None of the fallback platforms `[\"linux-x86_64-appimage\", \"linux-x86_64\"]` were found in the response "
    "`platforms` object";
// The whole answer when nothing is newer. Version and notes must be present as null, since the
// complete objects are compared.
const json nothing_new = {{"available", false}, {"version", nullptr}, {"notes", nullptr}};

// Throws instead of using an assertion, because a fatal gtest assertion cannot be used in a
// function that returns a value.
std::string read_bytes(const fs::path& p) {
    auto bytes = meshlo::platform::read_file(p);
    if (!bytes) throw std::runtime_error("read " + p.string() + ": " + bytes.error().message());
    return *bytes;
}

// Shows whether a file was touched: writing in place changes the modification time, and putting a
// new file there changes the inode.
struct FileIdentity {
    ino_t inode;
    off_t size;
    timespec modified;
    bool operator==(const FileIdentity& o) const {
        return inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

FileIdentity identity(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) throw std::runtime_error("stat " + p.string());
    return {st.st_ino, st.st_size, st.st_mtim};
}

// The install test expects this program, once started, to write its arguments to the marker file
// in the app folder.
std::string new_program() { return read_bytes(fs::path(MESHLO_FIXTURE_DIR) / "updated_program"); }

// An ELF header for this machine whose program headers lie past the end of the file: the
// kernel refuses to start it ("Exec format error").
std::string unstartable_program() {
    Elf64_Ehdr h{};
    std::copy_n(ELFMAG, SELFMAG, h.e_ident);
    h.e_ident[EI_CLASS] = ELFCLASS64;
    h.e_ident[EI_DATA] = ELFDATA2LSB;
    h.e_ident[EI_VERSION] = EV_CURRENT;
    h.e_type = ET_EXEC;
    h.e_machine = EM_X86_64;
    h.e_version = EV_CURRENT;
    // The header is 64 bytes long and is the whole file, so the one program header of 56 bytes
    // would lie at 64 to 120, past the end. The fields before it are those of a proper x86-64
    // program, so the fault shows only when the program is started.
    h.e_phoff = sizeof h;
    h.e_phentsize = sizeof(Elf64_Phdr);
    h.e_phnum = 1;
    h.e_ehsize = sizeof h;
    return std::string(reinterpret_cast<const char*>(&h), sizeof h);
}

json platform_entry(const std::string& url, const std::string& signature) {
    return {{"url", url}, {"signature", signature}};
}

// Gives each test its own server, key pair and app folder with a copy of the host, so that an
// install can replace the program without touching the built binary. A test first arranges what
// the server offers, then starts the host with flags() and sends it commands.
class UpdaterCommands : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_ = dir_ / "scratch";
        fs::create_directory(scratch_);
        app_dir_ = dir_ / "app";
        fs::create_directory(app_dir_);
        fs::copy_file(MESHLO_HOST_BINARY, program_path());
        // Taken before a host starts, as the state that expect_program_untouched compares with.
        original_ = identity(program_path());
    }

    fs::path program_path() const { return app_dir_ / "meshlo-host"; }
    fs::path marker_path() const { return app_dir_ / "update-marker"; }

    // An empty endpoint stands for this test's own server. For the key, nullopt and an empty
    // string differ: nullopt passes the key of this test, the empty string passes an empty
    // setting, as in a build without a key. Without the CA file the host has no reason to accept
    // the server's certificate.
    std::vector<std::string> flags(std::string endpoint = "", std::optional<std::string> pubkey = std::nullopt,
                                   bool with_ca = true) const {
        std::vector<std::string> f = {"--updater-endpoint", endpoint.empty() ? server_.manifest_url() : endpoint,
                                      "--updater-pubkey", pubkey ? *pubkey : key_.public_key_setting()};
        if (with_ca) f.insert(f.end(), {"--ca-file", meshlo::test::test_tls().ca_file});
        return f;
    }
    // Runs the copy in the app folder, so that is the program an install has to replace.
    std::unique_ptr<HostProcess> start_host(std::vector<std::string> args) const {
        return std::make_unique<HostProcess>(std::move(args), std::map<std::string, std::string>{},
                                             program_path().string());
    }

    // Offers `bytes` as release 2.1.0 for the first platform key, signed with `signer`.
    void offer(const std::string& bytes, const MinisignKey& signer,
               MinisignKey::Form form = MinisignKey::Form::prehashed) {
        // The signature is made over exactly these bytes. A test may then call add_file again
        // under the same name: the manifest stays as signed while the download differs.
        server_.add_file("release", bytes);
        server_.set_manifest(200, json{{"version", "2.1.0"},
                                       {"platforms",
                                        {{"linux-x86_64-appimage",
                                          platform_entry(server_.file_url("release"), signer.signature(bytes, form))}}}}
                                      .dump());
    }

    // The app folder holds only the untouched program: nothing written, nothing started.
    // (A program written anew would be a new file, with another inode.)
    void expect_program_untouched() const {
        // The listing at the end also catches a partial download or a backup left beside the
        // program, which the identity of the program alone would not show.
        EXPECT_EQ(identity(program_path()), original_);
        EXPECT_FALSE(fs::exists(marker_path()));
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(app_dir_)) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"meshlo-host"});
    }

    UpdateServer server_;
    MinisignKey key_;
    meshlo::test::TempDir folder_;
    // dir_ is initialised from folder_, so it has to be declared after it.
    fs::path dir_ = folder_.path(), scratch_, app_dir_;
    FileIdentity original_;
};

// The rows take the running version to be 2.0.0: that version, 1.9.9 and 2.0.0-rc.1 bring nothing
// new, while 2.0.1 does. A manifest without a fitting platform key is an error even when its
// version is older.
TEST_F(UpdaterCommands, CheckAnswersWhatTheManifestOffers) {
    const std::string url = "https://127.0.0.1/none";
    auto entry = [&](const char* version) {
        return json{{"version", version}, {"platforms", {{"linux-x86_64-appimage", platform_entry(url, "s")}}}}.dump();
    };
    // An empty error means that ok is compared, otherwise error is. In the row over the cap the
    // notes alone have 1 << 20 = 1,048,576 characters, a whole MiB, so the fields around them take
    // the body past the limit.
    struct Case {
        const char* name;
        int status;
        std::string body;
        json ok;            // expected answer, when it succeeds
        std::string error;  // expected error otherwise
    } cases[] = {
        {"same version", 200, entry("2.0.0"), nothing_new, ""},
        {"older version", 200, entry("1.9.9"), nothing_new, ""},
        {"pre-release of this version", 200, entry("2.0.0-rc.1"), nothing_new, ""},
        {"no content", 204, "", nothing_new, ""},
        {"newer without notes",
         200,
         entry("2.1.0"),
         {{"available", true}, {"version", "2.1.0"}, {"notes", nullptr}},
         ""},
        {"newer with notes",
         200,
         json{{"version", "2.0.1"},
              {"notes", "Fixes."},
              {"pub_date", "2026-12-01T10:00:00Z"},
              {"platforms", {{"linux-x86_64-appimage", platform_entry(url, "s")}}}}
             .dump(),
         {{"available", true}, {"version", "2.0.1"}, {"notes", "Fixes."}},
         ""},
        {"second platform key only",
         200,
         json{{"version", "3.0.0"}, {"platforms", {{"linux-x86_64", platform_entry(url, "s")}}}}.dump(),
         {{"available", true}, {"version", "3.0.0"}, {"notes", nullptr}},
         ""},
        {"top-level address",
         200,
         json{{"name", "2.2.0"}, {"url", url}, {"signature", "s"}}.dump(),
         {{"available", true}, {"version", "2.2.0"}, {"notes", nullptr}},
         ""},
        {"no key of this platform, newer",
         200,
         json{{"version", "2.1.0"}, {"platforms", {{"windows-x86_64", platform_entry(url, "s")}}}}.dump(),
         {},
         fallback_error},
        {"no key of this platform, older",
         200,
         json{{"version", "1.0.0"}, {"platforms", {{"windows-x86_64", platform_entry(url, "s")}}}}.dump(),
         {},
         fallback_error},
        {"no platforms and no address",
         200,
         json{{"version", "2.1.0"}, {"signature", "s"}}.dump(),
         {},
         "The update manifest could not be read: missing field `url`"},
        {"bad version",
         200,
         entry("2.1"),
         {},
         "The update manifest could not be read: `2.1` is not a semantic version"},
        {"bad date",
         200,
         json{{"version", "2.1.0"}, {"pub_date", "yesterday"}, {"url", url}, {"signature", "s"}}.dump(),
         {},
         "The update manifest could not be read: `pub_date` \"yesterday\" is not an RFC 3339 date and time"},
        {"manifest over its cap",
         200,
         json{{"version", "2.1.0"}, {"notes", std::string(1 << 20, 'x')}, {"url", url}, {"signature", "s"}}.dump(),
         {},
         "The update manifest could not be read: it is larger than 1 MiB"},
        {"server error", 500, "{}", {}, "Could not fetch a valid release JSON from the remote"},
        {"not found", 404, "", {}, "Could not fetch a valid release JSON from the remote"},
    };
    // One host answers all rows, so it must fetch the manifest anew for each check and go on
    // working after an error.
    auto host = start_host(flags());
    for (const auto& c : cases) {
        server_.set_manifest(c.status, c.body);
        json reply = host->call("updater_check");
        if (c.error.empty())
            EXPECT_EQ(reply["ok"], c.ok) << c.name << ": " << reply.dump();
        else
            EXPECT_EQ(reply["err"], c.error) << c.name << ": " << reply.dump();
    }
    EXPECT_EQ(server_.manifest_accept(), "application/json");
    EXPECT_EQ(host->finish(), 0);
}

TEST_F(UpdaterCommands, EndpointMustBeHttpsAndItsCertificateTrusted) {
    server_.set_manifest(200, json{{"version", "2.1.0"}, {"url", "https://127.0.0.1/x"}, {"signature", "s"}}.dump());
    // Dropping the 5 letters of `https` keeps the rest from `://` on, so only the protocol differs
    // from the working address.
    std::string plain = "http" + server_.manifest_url().substr(5);
    auto insecure = start_host(flags(plain));
    for (const char* cmd : {"updater_check", "updater_install"})
        EXPECT_EQ(insecure->call(cmd)["err"],
                  "The configured updater endpoint must use a secure protocol like `https`.")
            << cmd;

    // Endpoint and key are the usual ones and only the CA file is left out, so the request fails
    // at the certificate. The manifest itself would offer an update.
    auto untrusted = start_host(flags("", std::nullopt, false));
    EXPECT_EQ(untrusted->call("updater_check")["err"],
              "error sending request for url (" + server_.manifest_url() + ")");
    EXPECT_EQ(server_.download_requests(), 0);
}

TEST_F(UpdaterCommands, InstallRefusesWithoutAConfiguredKey) {
    // The offer is newer and properly signed, which leaves the empty key setting as the only
    // reason to refuse.
    offer(new_program(), key_);
    auto host = start_host(flags("", std::string()));
    EXPECT_EQ(host->call("updater_install")["err"],
              "This build has no updater public key configured, so it cannot verify and install updates.");
    // The refusal must come before the download, not after fetching a file that cannot be
    // verified.
    EXPECT_EQ(server_.download_requests(), 0);
    EXPECT_EQ(host->finish(), 0);
    expect_program_untouched();
}

// The version is compared before the key setting is looked at: with the same version on offer the
// answer is that nothing is newer, not that the key is missing. The signature `s` is no real one
// and is not reached.
TEST_F(UpdaterCommands, InstallWithoutAKeyFirstTellsThatNothingIsNewer) {
    server_.add_file("release", new_program());
    server_.set_manifest(200, json{{"version", "2.0.0"},
                                   {"platforms", {{"linux-x86_64", platform_entry(server_.file_url("release"), "s")}}}}
                                  .dump());
    auto host = start_host(flags("", std::string()));
    EXPECT_EQ(host->call("updater_install")["err"], "no update available");
    EXPECT_EQ(server_.download_requests(), 0);
    EXPECT_EQ(host->finish(), 0);
    expect_program_untouched();
}

TEST_F(UpdaterCommands, InstallFailuresLeaveTheProgramRunningAndUntouched) {
    MinisignKey other;
    const std::string program = new_program();
    std::string tampered = program;
    // Flips one bit in the middle. The length stays the same, so only the signature can tell the
    // two programs apart.
    tampered[tampered.size() / 2] ^= 0x20;

    auto host = start_host(flags());

    // No file has been added to the server yet; the same version must end the install before a
    // download is tried.
    server_.set_manifest(200,
                         json{{"version", "2.0.0"}, {"url", server_.file_url("release")}, {"signature", "s"}}.dump());
    EXPECT_EQ(host->call("updater_install")["err"], "no update available");
    EXPECT_EQ(server_.download_requests(), 0);

    // Each arrange replaces what the row before it left on the server. In the first two rows
    // add_file comes after offer, so that the manifest keeps a valid signature while the download
    // fails or differs. The last three rows are signed with the right key, so they pass
    // verification and are refused for their format or when started.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string error;
    } cases[] = {
        {"download not found",
         [&] {
             offer(program, key_);
             server_.add_file("release", "", 404);
         },
         "`Download request failed with status: 404 Not Found`"},
        {"bytes changed after signing",
         [&] {
             offer(program, key_);
             server_.add_file("release", tampered);
         },
         "The signature verification failed"},
        {"signed with another key", [&] { offer(program, other); },
         "The signature was created with a different key than the one provided"},
        {"not a program", [&] { offer("#!/bin/sh\necho hi\n", key_); }, "invalid updater binary format"},
        {"zip without a program",
         [&] {
             offer(meshlo::test::build_zip({{"README", "notes"}}), key_);
         },
         "invalid updater binary format"},
        {"program that cannot start", [&] { offer(unstartable_program(), key_); },
         "The update could not be started (Exec format error (os error 8)); the current program was kept"},
    };
    for (const auto& c : cases) {
        c.arrange();
        EXPECT_EQ(host->call("updater_install")["err"], c.error) << c.name;
        // Checked after every row, so that a leftover is reported with the case that caused it and
        // not at the end.
        expect_program_untouched();
    }
    EXPECT_EQ(server_.download_accept(), "application/octet-stream");
    // Still running and answering.
    EXPECT_TRUE(host->call("updater_check")["ok"]["available"]);
    EXPECT_EQ(host->finish(), 0);
}

TEST_F(UpdaterCommands, DownloadThatNeverEndsIsStoppedAtTheCap) {
    // Signs an empty file only to have a newer manifest; the reply set next takes its place. The
    // cap ends the download before a signature could be compared.
    offer("", key_);
    server_.add_file("release", meshlo::test::FakeReply().endless());
    auto host = start_host(flags());
    // Half a GiB has to pass through TLS before the cap is reached, hence the long wait for the
    // answer.
    EXPECT_EQ(host->call("updater_install", json::object(), std::chrono::seconds(120))["err"],
              "The update download was stopped: it is larger than 512 MiB");
    EXPECT_EQ(host->finish(), 0);
    expect_program_untouched();
}

TEST_F(UpdaterCommands, DownloadThatStallsIsGivenUp) {
    offer("", key_);
    server_.add_file("release", meshlo::test::FakeReply().stalled());
    auto host = start_host(flags());
    auto started = std::chrono::steady_clock::now();
    // The wait for the answer must be longer than the host's own limit of 30 seconds, or the test
    // would give up before the message comes.
    EXPECT_EQ(host->call("updater_install", json::object(), std::chrono::seconds(90))["err"],
              "The update download timed out: nothing arrived for 30 seconds. Try again later.");
    // Leaves room for one wait of 30 seconds, but not for two in a row.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    EXPECT_EQ(host->finish(), 0);
    expect_program_untouched();
}

// A folder the user cannot write, as a package install's /usr/bin: for root an immutable one.
class UnwritableFolder {
public:
    explicit UnwritableFolder(fs::path folder) : folder_(std::move(folder)) {
        // Read and execute still let the host be found and started, while no file can be created,
        // renamed or removed in the folder.
        fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
        // Permission bits do not hold root back, so root needs the immutable attribute as well.
        if (::geteuid() == 0) immutable_ = run("+i");
    }
    // The attribute has to go first, since the mode of an immutable folder cannot be changed. The
    // owner then gets all rights back, so that the folder can be emptied and removed.
    ~UnwritableFolder() {
        if (immutable_) run("-i");
        fs::permissions(folder_, fs::perms::owner_all);
    }
    // For a normal user the mode is enough; for root it depends on whether chattr worked, which
    // not every file system allows.
    bool unwritable() const { return ::geteuid() != 0 || immutable_; }

private:
    bool run(const char* flag) const {
        // Both a chattr that could not be run and one that ended with an error count as failure.
        auto out = meshlo::platform::run_child("/usr/bin/chattr", {flag, folder_.string()});
        return out && out->exit_code == 0;
    }
    fs::path folder_;
    bool immutable_ = false;
};

TEST_F(UpdaterCommands, AProgramInAFolderTheUserCannotWriteIsLeftToThePackageManager) {
    offer(new_program(), key_);
    // Declared before the host, so it is destroyed after it: the folder stays locked for as long
    // as the host lives. SetUp has already copied the program, which would fail in a locked
    // folder.
    UnwritableFolder folder(app_dir_);
    if (!folder.unwritable()) GTEST_SKIP() << "this file system keeps no folder from root";
    auto host = start_host(flags());
    EXPECT_EQ(host->call("updater_install")["err"],
              "Harlix Meshlo lies in a folder you cannot write to (" + app_dir_.string() +
                  "), as a package install does, so it cannot be updated in place. Update it with your package "
                  "manager.");
    EXPECT_EQ(host->finish(), 0);
}

TEST_F(UpdaterCommands, VerifiedInstallReplacesTheProgramAndStartsIt) {
    const std::string program = new_program();
    // In the zip the program is the second entry and is called meshlo, so the updater can neither
    // take the first entry nor keep the entry's name: the result must lie at program_path(). The
    // two rows also cover both signature forms.
    struct Case {
        const char* name;
        std::string download;
        MinisignKey::Form form;
    } cases[] = {
        {"program", program, MinisignKey::Form::prehashed},
        {"zip holding the program", meshlo::test::build_zip({{"README", "notes"}, {"meshlo", program}}),
         MinisignKey::Form::legacy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first round leaves the new program in place of the host, so the host is copied back.
        // A marker left from that round would end the wait below before the second program had
        // started.
        fs::copy_file(MESHLO_HOST_BINARY, program_path(), fs::copy_options::overwrite_existing);
        fs::remove(marker_path());
        offer(c.download, key_, c.form);
        // Kept for the comparison below: the new program must be started with the same arguments
        // as the host.
        auto args = flags();
        auto host = start_host(args);
        // Sent without waiting for a reply, as a successful install ends the host instead of
        // answering.
        int id = host->send("updater_install");
        // No answer: the host ends once the new program runs.
        EXPECT_FALSE(host->answer(id, std::chrono::seconds(60)));
        EXPECT_EQ(host->finish(), 0);
        // In the zip row this also shows that the entry was unpacked and not the archive itself
        // put in place.
        EXPECT_EQ(read_bytes(program_path()), program);
        // A plain download carries no file mode, so the updater has to make the file executable
        // itself.
        EXPECT_NE(fs::status(program_path()).permissions() & fs::perms::owner_exec, fs::perms::none);

        // The new program runs on its own and may write the marker only after the host has ended,
        // so the test looks every 20 ms for up to 10 seconds.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!fs::exists(marker_path()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(fs::exists(marker_path()));
        // One argument to a line, each ended by a newline, the last one too.
        std::string expected_args;
        for (const auto& a : args) expected_args += a + "\n";
        EXPECT_EQ(read_bytes(marker_path()), expected_args);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(app_dir_)) names.push_back(e.path().filename().string());
        // A directory is listed in no fixed order. Sorted, the name with the leading dot comes
        // first, because a dot lies below the letters.
        std::sort(names.begin(), names.end());
        // The program it replaced stays beside it until the new one has shown its page once.
        EXPECT_EQ(names, (std::vector<std::string>{".meshlo-host.previous", "meshlo-host", "update-marker"}));
    }
}

}  // namespace
