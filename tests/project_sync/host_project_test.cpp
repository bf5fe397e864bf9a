// The three project commands end to end through build/meshlo-host: a real sign-in stores
// the session token in a private gnome-keyring, the fake maker API and download server run
// on 127.0.0.1, and the package lands in the approved workspace.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <zlib.h>

#include "fuse_mount.hpp"
#include "support/fake_server.hpp"
#include "support/private_keyring.hpp"
#include "support/process_probe.hpp"
#include "support/temp_home.hpp"
#include "support/zip_builder.hpp"
#include "sync_fixture.hpp"

namespace meshlo::project_sync {
namespace {

namespace fs = std::filesystem;
using test::FakeReply;
using Value = nlohmann::json;

// A stored zip entry would need its content in memory: this one is `size` zero bytes,
// deflated piece by piece.
test::ZipEntry zeros_entry(const std::string& name, std::uint32_t size) {
    // One block of 1 MiB serves as input again and again, so a large entry costs the test no more
    // memory than this and its compressed form.
    const std::string block(1 << 20, '\0');
    z_stream z{};
    // Negative window bits select raw deflate without the zlib header and trailer, which is the
    // form a zip entry holds.
    deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string raw;
    uLong crc = crc32(0, nullptr, 0);
    char out[1 << 16];
    // Goes on until all input is handed over and also consumed, because deflate can stop with
    // input left when `out` is full. Input is refilled only once the last piece is used up. For
    // 512 MiB that makes 512 refills of 1 MiB.
    for (std::uint32_t left = size; left > 0 || z.avail_in > 0;) {
        if (z.avail_in == 0) {
            auto piece = std::min<std::uint32_t>(left, block.size());
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
            z.avail_in = piece;
            // The checksum covers the uncompressed bytes, so it is taken as each piece goes in.
            crc = crc32(crc, z.next_in, piece);
            left -= piece;
        }
        z.next_out = reinterpret_cast<Bytef*>(out);
        z.avail_out = sizeof out;
        deflate(&z, Z_NO_FLUSH);
        raw.append(out, sizeof out - z.avail_out);
    }
    // The compressor may still hold more than one buffer of output, so finishing is repeated until
    // it reports the end of the stream.
    for (int rc = Z_OK; rc != Z_STREAM_END;) {
        z.next_out = reinterpret_cast<Bytef*>(out);
        z.avail_out = sizeof out;
        rc = deflate(&z, Z_FINISH);
        raw.append(out, sizeof out - z.avail_out);
    }
    deflateEnd(&z);
    // The size and checksum of the unpacked data are given by hand because the content passed is
    // empty; the compressed bytes are put in afterwards. The mode 0100644 marks a regular file.
    test::ZipEntry entry(name, "", test::ZipMethod::deflate, 0100644, size, static_cast<std::uint32_t>(crc));
    entry.raw = std::move(raw);
    return entry;
}

// Whether `pid` holds a file open below `folder` (named or not yet named).
bool holds_file_below(pid_t pid, const fs::path& folder) {
    // Descriptors come and go while they are listed, so errors are collected here and not thrown:
    // a link that cannot be read is skipped, and a process already gone counts as holding nothing.
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        auto target = fs::read_symlink(fd.path(), ec);
        // The link of an unnamed file still begins with its folder, so comparing the parent covers
        // both kinds. Files in deeper folders do not match.
        if (!ec && target.parent_path() == folder) return true;
    }
    return false;
}

// The pid of the program `name` among the descendants of `ancestor` (the host runs inside
// its keyring's session), or -1.
pid_t descendant_named(pid_t ancestor, const std::string& name) {
    // Names and parents come from one snapshot, so the climb below works on a consistent picture
    // even while processes start and end.
    std::map<pid_t, pid_t> parent_of;
    const auto processes = test::running_processes();
    for (const auto& process : processes) parent_of[process.pid] = process.parent;
    for (const auto& process : processes) {
        // Linux keeps at most 15 characters of a process name, so a longer one has to be cut the
        // same way to match.
        if (process.name != name.substr(0, 15)) continue;
        // Climbs from parent to parent until it meets `ancestor`. It stops at pid 1, or at 0 for a
        // parent missing from the snapshot. Starting at the parent keeps `ancestor` itself from
        // matching.
        for (pid_t up = process.parent; up > 1; up = parent_of.contains(up) ? parent_of[up] : 0)
            if (up == ancestor) return process.pid;
    }
    return -1;
}

// The tests share this path: start_host runs the program against the fake API, sign_in stores a
// token and approves the workspace, and offer_package sets the replies that a pull will fetch. The
// commands then go through the host, and the tests judge the answers, the requests the server saw
// and the files on disk.
class HostProjects : public ::testing::Test {
protected:
    // The fake server speaks plain HTTP, which the host has to be told to accept.
    std::unique_ptr<test::HostProcess> start_host() {
        return test::host_with_private_keyring({"--api-base", api.base_url(), "--allow-http"}, env);
    }
    // Call it before commands that need an account or a workspace. Its assertions leave only this
    // helper, so a test goes on after a failure here, though marked as failed.
    void sign_in(test::HostProcess& host, const std::string& token) {
        api.on(
            "POST", "/meshlo/auth/login",
            FakeReply(200, R"({"user":{"email":"a@b.test"},"accessToken":")" + token + R"(","agentToken":"agent-1"})"));
        auto login = host.call("login_harlix_account", {{"email", "a@b.test"}, {"password", "pw"}});
        ASSERT_TRUE(login.contains("ok")) << login.dump() << host.stderr_text();
        auto root = host.call("set_workspace_root", {{"path", sandbox.root().string()}});
        ASSERT_TRUE(root.contains("ok")) << root.dump();
    }
    // The API's reply sends the host on to a second address on the same server, with a signature
    // in the query. The stated size of 99 bytes is not the real one; it returns as it stands in
    // the dry run's log. The API reply alone can be replaced afterwards to test a refusal.
    void offer_package(const std::string& zip) {
        api.on("POST", "/api/v1/meshlo/projects/app-1/source-pull",
               FakeReply(
                   200,
                   R"({"status":"ready","app":{"id":"app-1","name":"Shop"},"source":{"status":"ready",)"
                   R"("label":"Ready","message":"ok","canPull":true},"sourcePackage":{"downloadUrl":")" +
                       api.base_url() +
                       R"(/dl/shop.zip?X-Signature=sig-secret-123","fileName":"shop.zip","contentType":)"
                       R"("application/zip","sizeBytes":99,"buildId":"b-1","expiresAt":"later","tokenScope":"src"}})"));
        api.on("GET", "/dl/shop.zip", FakeReply(200, zip, "application/zip"));
    }
    // Starts a pull into proj and ends the host's program with SIGKILL once it writes a file
    // below `dest`.
    void kill_pull_while_it_writes(test::HostProcess& host, const fs::path& dest) {
        // send() does not wait for the answer, which leaves this thread free to watch the pull at
        // work.
        int pull = host.send("pull_meshlo_project_source",
                             {{"appId", "app-1"}, {"localRootPath", "proj"}, {"overwriteConflicts", false}});
        // The process the test started is the one around the keyring's session, so the program to
        // kill has to be found below it. The check that follows matters: kill() given -1 would
        // signal every process it may reach.
        const pid_t program = descendant_named(host.pid(), "meshlo-host");
        ASSERT_GT(program, 0);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::optional<Value> answered;
        bool writing = false;
        // Looks for the file first and then waits up to 1 ms for an answer, which also sets the
        // pace of the polling. It ends when the file is seen, the pull has answered or 60 seconds
        // have passed.
        while (!(writing = holds_file_below(program, dest)) && !answered && std::chrono::steady_clock::now() < deadline)
            answered = host.answer(pull, std::chrono::milliseconds(1));
        // An answer means the pull finished unobserved and a kill would prove nothing. The text is
        // built only on failure, when there is an answer to print.
        ASSERT_FALSE(answered) << "the pull ended before it was killed: " << answered->dump();
        ASSERT_TRUE(writing) << "the pull never began writing";
        ::kill(program, SIGKILL);
        // Waits for what is left of the host. Its result is not checked, since a killed program
        // has no exit code to expect.
        host.finish();
    }

    test::SyncSandbox sandbox;
    test::FakeServer api;
    test::TempHome home;
    // Built from `home`, so it has to be declared after it. The log runs at trace level, so the
    // search for secrets covers the detailed messages too.
    std::map<std::string, std::string> env =
        home.env({{"XDG_RUNTIME_DIR", home.runtime_dir().string()}, {"MESHLO_LOG", "trace"}});
};

TEST_F(HostProjects, ListDryRunAndPullWithASignedInAccount) {
    auto host = start_host();
    // Without an account the list fails as an error, while a dry run without a workspace answers
    // normally with a message. Both stop before any request is sent.
    EXPECT_EQ(host->call("list_meshlo_projects")["err"], "Sign in to Harlix before syncing projects.");
    auto before = host->call("dry_run_meshlo_project_source", {{"appId", "app-1"}, {"localRootPath", "proj"}});
    EXPECT_EQ(before["ok"]["message"], "Approve a workspace folder before pulling project source.") << before.dump();
    EXPECT_TRUE(api.requests().empty());

    sign_in(*host, "session-token-e2e");
    api.on("GET", "/api/v1/meshlo/projects",
           FakeReply(200, R"({"items":[{"app":{"id":"app-1","name":"Shop"},"source":{"status":"ready","label":"Ready",)"
                          R"("message":"ok","canPull":true}}],"limit":20,"offset":0})"));
    auto list = host->call("list_meshlo_projects");
    ASSERT_TRUE(list.contains("ok")) << list.dump();
    // The reply left this field out, and the page gets it as null.
    EXPECT_EQ(list["ok"]["items"][0]["app"]["publicPath"], nullptr);

    offer_package(test::build_zip({{"src/", ""}, {"src/app.ts", "new app"}, {"README.md", "readme"}}));
    // This file is also in the package and makes the conflict that the next three calls treat
    // differently.
    test::write_file(sandbox.root() / "proj" / "README.md", "mine");
    const std::string dest = (sandbox.root() / "proj").string();

    // The spaces around the id are trimmed, as the request path and the answer show. Being told to
    // overwrite does not keep a dry run from reporting the conflict.
    auto dry = host->call("dry_run_meshlo_project_source",
                          {{"appId", " app-1 "}, {"localRootPath", "proj"}, {"overwriteConflicts", true}});
    // The package has three entries, but the folder is not counted as a source file, hence 2.
    EXPECT_EQ(
        dry["ok"],
        (Value{{"status", "conflict"},
               {"appId", "app-1"},
               {"buildId", "b-1"},
               {"localRootPath", dest},
               {"filesWritten", 0},
               {"conflicts", {"README.md"}},
               {"message", "Dry run found local file conflicts inside the approved workspace. No files were written."},
               {"logs",
                {"Downloaded shop.zip", "Package type application/zip (99 bytes)", "Inspected 2 source files.",
                 "No files were written."}}}))
        << dry.dump();
    // One conflict stops the whole pull, and the user's file keeps its content.
    auto stopped = host->call("pull_meshlo_project_source",
                              {{"appId", "app-1"}, {"localRootPath", "proj"}, {"overwriteConflicts", false}});
    EXPECT_EQ(stopped["ok"]["status"], "conflict") << stopped.dump();
    EXPECT_EQ(test::read_file(sandbox.root() / "proj" / "README.md"), "mine");

    auto pulled = host->call("pull_meshlo_project_source",
                             {{"appId", "app-1"}, {"localRootPath", "proj"}, {"overwriteConflicts", true}});
    EXPECT_EQ(pulled["ok"]["status"], "ready") << pulled.dump();
    // Again the folder entry is created without being counted.
    EXPECT_EQ(pulled["ok"]["filesWritten"], 2);
    EXPECT_EQ(pulled["ok"]["conflicts"], Value::array());
    EXPECT_EQ(test::tree(sandbox.root() / "proj"),
              (std::map<std::string, std::string>{{"src/", ""}, {"src/app.ts", "new app"}, {"README.md", "readme"}}));

    // The token may go to the API's own paths and nowhere else: the sign-in and the signed
    // download must come without it.
    for (const auto& r : api.requests()) {
        bool to_api = r.path.starts_with("/api/v1/");
        EXPECT_EQ(r.has_header("authorization") ? r.headers.at("authorization") : "",
                  to_api ? "Bearer session-token-e2e" : "")
            << r.path;
        EXPECT_FALSE(r.has_header("user-agent")) << r.path << ": " << r.header("user-agent");
    }
    // The host has to end before its output is read, or late log lines would be missed. Both the
    // log and the answers are searched for the token and for the signed address.
    EXPECT_EQ(host->finish(), 0);
    std::string output = host->stderr_text();
    for (const auto& line : host->lines()) output += line.dump();
    for (const char* secret : {"session-token-e2e", "sig-secret-123", "/dl/shop.zip"})
        EXPECT_EQ(output.find(secret), std::string::npos) << secret;
    sandbox.expect_outside_untouched();
}

// kill -9 in the middle of writing a large entry leaves nothing of it in the user's folder.
TEST_F(HostProjects, AKilledPullLeavesNoPartFile) {
    auto host = start_host();
    sign_in(*host, "tok");
    // The large entry first, so the file the pull is seen to hold is the one it is killed in.
    offer_package(test::build_zip({zeros_entry("big.bin", 512u << 20), {"small.txt", "small"}}));
    const fs::path dest = sandbox.root() / "proj";
    // A fatal failure in the helper returns only from the helper, so this wrapper is needed to end
    // the test as well.
    ASSERT_NO_FATAL_FAILURE(kill_pull_while_it_writes(*host, dest));
    for (const auto& [path, content] : test::tree(dest)) {
        EXPECT_EQ(path.find(".meshlo-"), std::string::npos) << path << " left behind";
        EXPECT_NE(path, "big.bin") << "a partly written file took the entry's name";
    }
}

// The hidden part files in `folder`.
std::vector<std::string> part_files(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".meshlo-")) out.push_back(entry.path().filename());
    return out;
}

// A workspace on a file system without unnamed files: kill -9 in the middle of a pull leaves
// its part file, and the next pull into that folder removes it.
TEST_F(HostProjects, APartFileLeftOnAFuseWorkspaceGoesWithTheNextPull) {
    // The mount lies over the workspace root itself, so the host works through it under the usual
    // path. It is declared before the hosts and so is dropped after them; a mount with files still
    // open could not be unmounted.
    test::FuseMount mount(sandbox.base() / "backing", sandbox.root());
    if (mount.unavailable()) GTEST_SKIP() << *mount.unavailable();
    const fs::path dest = sandbox.root() / "proj";
    {
        auto host = start_host();
        sign_in(*host, "tok");
        offer_package(test::build_zip({zeros_entry("big.bin", 256u << 20), {"small.txt", "small"}}));
        ASSERT_NO_FATAL_FAILURE(kill_pull_while_it_writes(*host, dest));
    }
    // Exactly one file must be left, or the second half would have nothing to show: none would
    // mean that the pull had used an unnamed file here too.
    ASSERT_EQ(part_files(dest).size(), 1u) << "the killed pull wrote through no named part file";

    auto host = start_host();
    sign_in(*host, "tok");
    offer_package(test::build_zip({{"small.txt", "small"}}));
    auto pulled = host->call("pull_meshlo_project_source",
                             {{"appId", "app-1"}, {"localRootPath", "proj"}, {"overwriteConflicts", false}});
    // Nothing may be overwritten in this pull, so a ready status also means that the leftover was
    // not taken for a conflict.
    EXPECT_EQ(pulled["ok"]["status"], "ready") << pulled.dump();
    EXPECT_EQ(test::tree(dest), (std::map<std::string, std::string>{{"small.txt", "small"}}));
    EXPECT_EQ(host->finish(), 0);
}

// What the API or the package says reaches the page as its texts, and no further.
TEST_F(HostProjects, FailuresReachThePageAsTheirTexts) {
    auto host = start_host();
    sign_in(*host, "tok");
    // These failures arrive as ordinary answers under `ok` with a status and texts, not as command
    // errors.
    const auto pull = [&] {
        return host->call("pull_meshlo_project_source",
                          {{"appId", "app-1"}, {"localRootPath", "proj"}, {"overwriteConflicts", true}})["ok"];
    };

    // The text begins with a right-to-left override, which could turn around what the page shows.
    // It must be gone from the message and not counted: 1000 letters remain, followed by an
    // ellipsis.
    std::string hostile = "\u202E" + std::string(10'000, 'w');
    api.on("POST", "/api/v1/meshlo/projects/app-1/source-pull", FakeReply(409, Value{{"message", hostile}}.dump()));
    auto refused = pull();
    EXPECT_EQ(refused["message"], std::string(1000, 'w') + "\u2026") << refused.dump();

    // The body breaks off after 10 characters, which is the column the parser's message names.
    api.on("POST", "/api/v1/meshlo/projects/app-1/source-pull", FakeReply(200, R"({"status":)"));
    auto unreadable = pull();
    EXPECT_EQ(unreadable["message"], "Meshlo source-pull response could not be parsed.");
    EXPECT_EQ(unreadable["logs"], Value::array({"EOF while parsing a value at line 1 column 10"}));

    // A file stands where the package needs a folder.
    offer_package(test::build_zip({{"src/main.txt", "main"}}));
    // Overwriting is allowed in this pull, yet a file in the place of a folder is not replaced.
    // The log names the entry as the package does, without the local path.
    test::write_file(sandbox.root() / "proj" / "src", "a file");
    auto blocked = pull();
    EXPECT_EQ(blocked["status"], "failed") << blocked.dump();
    EXPECT_EQ(blocked["logs"], Value::array({"create src/main.txt"})) << blocked.dump();
    EXPECT_EQ(test::read_file(sandbox.root() / "proj" / "src"), "a file");

    // A file stands where downloads wait: the page hears of a failed download, the log why.
    const fs::path downloads = home.cache() / "com.harlix.meshlo.v2";
    // The folder has to go first, because a file cannot be written where a folder stands.
    fs::remove_all(downloads);
    test::write_file(downloads, "a file");
    auto local = pull();
    EXPECT_EQ(local["logs"], Value::array({"source package download request failed"})) << local.dump();
    // Finishing first makes the log complete. It carries the full local path and the reason, which
    // the page was not given.
    EXPECT_EQ(host->finish(), 0);
    EXPECT_NE(host->stderr_text().find("download cannot begin: create " + downloads.string() + ": "), std::string::npos)
        << host->stderr_text();
}

// The package waits in an unnamed file, not in memory, and an error page is not read whole:
// the host's peak memory stays within 32 MiB of what it was before either.
TEST_F(HostProjects, BigPackagesAndErrorPagesStayOutOfMemory) {
    // Smaller than the 48 MiB error page and the 96 MiB package, so holding either one in memory
    // would break it.
    constexpr std::uint64_t bound = 32ull << 20;
    auto host = start_host();
    sign_in(*host, "tok");
    const Value pull_args{{"appId", "app-1"}, {"localRootPath", "big"}, {"overwriteConflicts", false}};

    const pid_t program = descendant_named(host->pid(), "meshlo-host");
    ASSERT_GT(program, 0);
    // The peak does not fall back when memory is freed, so even a brief spike shows. Each half
    // therefore takes its own starting value.
    const auto peak_memory = [&] {
        auto peak = test::peak_memory_bytes(program);
        EXPECT_GT(peak, 0u) << "no VmHWM for " << program;
        return peak;
    };
    offer_package("");
    // Replaces the package reply just offered, so the API still says ready and the download itself
    // fails.
    api.on("GET", "/dl/shop.zip", FakeReply(500, std::string(48 << 20, 'e'), "text/html"));
    std::uint64_t idle = peak_memory();
    auto refused = host->call("pull_meshlo_project_source", pull_args);
    EXPECT_EQ(refused["ok"]["logs"], Value{"source package download returned 500 Internal Server Error"})
        << refused.dump();
    EXPECT_LT(peak_memory(), idle + bound);

    std::vector<test::ZipEntry> entries;
    std::string block(8 << 20, '\0');
    // Fills the block with varied bytes taken from bits 24 to 31 of the product; i = 1, for
    // example, gives 0x9E.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 2654435761u >> 24);
    for (int i = 0; i < 12; ++i) {
        // The changed first byte gives each of the twelve files its own content.
        block[0] = static_cast<char>(i);
        entries.emplace_back("data/part" + std::to_string(i) + ".bin", block, test::ZipMethod::stored);
    }
    std::string zip = test::build_zip(entries);
    entries.clear();
    // Twelve stored blocks of 8 MiB make 96 MiB of content, and the zip's own headers put the file
    // just above that.
    ASSERT_GT(zip.size(), 96u << 20);
    offer_package(zip);
    zip.clear();
    zip.shrink_to_fit();
    // Taken anew because the error page may already have raised the peak within its bound.
    idle = peak_memory();
    auto pulled = host->call("pull_meshlo_project_source", pull_args, std::chrono::minutes(2));
    EXPECT_EQ(pulled["ok"]["filesWritten"], 12) << pulled.dump();
    EXPECT_EQ(fs::file_size(sandbox.root() / "big" / "data" / "part11.bin"), block.size());
    EXPECT_LT(peak_memory(), idle + bound);
    EXPECT_TRUE(fs::is_empty(home.cache() / "com.harlix.meshlo.v2")) << "the download left no file behind";
    EXPECT_EQ(host->finish(), 0);
}

// No one signs in here, so the errors show that arguments are decoded before the account or
// workspace is looked at. With all of them missing, the first one is named; null and a wrong type
// each have their own text.
TEST_F(HostProjects, ArgumentsAreDecodedByName) {
    auto host = start_host();
    struct Case {
        const char* command;
        Value args;
        std::string error;
    };
    const Case cases[] = {
        {"pull_meshlo_project_source",
         {{"appId", "a"}, {"localRootPath", "p"}},
         "invalid args `overwriteConflicts` for command `pull_meshlo_project_source`: command "
         "pull_meshlo_project_source missing required key overwriteConflicts"},
        {"pull_meshlo_project_source", Value::object(),
         "invalid args `appId` for command `pull_meshlo_project_source`: command pull_meshlo_project_source missing "
         "required key appId"},
        {"dry_run_meshlo_project_source",
         {{"appId", nullptr}, {"localRootPath", "p"}},
         "invalid args `appId` for command `dry_run_meshlo_project_source`: invalid type: null, expected a string"},
        {"pull_meshlo_project_source",
         {{"appId", "a"}, {"localRootPath", "p"}, {"overwriteConflicts", "true"}},
         "invalid args `overwriteConflicts` for command `pull_meshlo_project_source`: invalid type: string \"true\", "
         "expected a boolean"},
        {"dry_run_meshlo_project_source",
         {{"appId", "a"}, {"localRootPath", 5}},
         "invalid args `localRootPath` for command `dry_run_meshlo_project_source`: invalid type: integer `5`, "
         "expected "
         "a string"},
    };
    for (const auto& c : cases) EXPECT_EQ(host->call(c.command, c.args)["err"], c.error) << c.args.dump();
    // Blanks are a valid string and pass the decoding. The command itself then refuses the id, so
    // the answer comes under `ok`, and still without a request.
    auto blank = host->call("pull_meshlo_project_source",
                            {{"appId", "   "}, {"localRootPath", "p"}, {"overwriteConflicts", false}});
    EXPECT_EQ(blank["ok"]["message"], "Project id is required.");
    EXPECT_EQ(host->finish(), 0);
    EXPECT_TRUE(api.requests().empty());
}

TEST_F(HostProjects, PullsRunSideBySide) {
    auto host = start_host();
    sign_in(*host, "tok");
    std::vector<test::ZipEntry> entries;
    for (int i = 0; i < 50; ++i)
        entries.emplace_back("f" + std::to_string(i) + ".txt", std::string(1000, 'a' + i % 26));
    offer_package(test::build_zip(entries));
    std::vector<int> ids;
    // All five commands are sent before any answer is read, so they are under way together. Each
    // pull has its own folder and must come out complete, with its 50 files.
    for (int i = 0; i < 4; ++i)
        ids.push_back(host->send(
            "pull_meshlo_project_source",
            {{"appId", "app-1"}, {"localRootPath", "proj" + std::to_string(i)}, {"overwriteConflicts", false}}));
    // This shares proj0 with a running pull, so whether it finds conflicts depends on timing. The
    // test therefore asks only that it is answered.
    ids.push_back(host->send("dry_run_meshlo_project_source", {{"appId", "app-1"}, {"localRootPath", "proj0"}}));
    for (int i = 0; i < 4; ++i) {
        auto answer = host->answer(ids[i]);
        ASSERT_TRUE(answer);
        EXPECT_EQ((*answer)["ok"]["filesWritten"], 50) << answer->dump();
        EXPECT_EQ(test::tree(sandbox.root() / ("proj" + std::to_string(i))).size(), 50u);
    }
    EXPECT_TRUE(host->answer(ids[4]));
    EXPECT_EQ(host->finish(), 0);
}

}  // namespace
}  // namespace meshlo::project_sync
