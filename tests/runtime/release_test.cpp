// The release lookup against a local HTTPS feed, the asset choice, and the update check.
#include <gtest/gtest.h>

#include "base/endpoints.hpp"
#include "config/settings.hpp"
#include "config/settings_store.hpp"
#include "release_server.hpp"
#include "runtime/metadata.hpp"
#include "runtime/release.hpp"
#include "runtime/update_check.hpp"
#include "support/sandbox.hpp"

namespace meshlo::runtime {
namespace {

// The defaults pass the size and scheme rules, so a case that gives only a name tests the name
// alone.
GithubAsset asset(std::string name, std::uint64_t size = 5000, std::string url = "https://example.invalid/a") {
    return {std::move(name), std::move(url), size};
}

// Each release holds one asset, so installable tells whether that asset passes. Names and the URL
// scheme are compared without regard to case, and the size must be above 1024: 1024 is refused and
// 1025 taken. The dots of a version don't count as a file extension, so a name ending in v0.5.0 is
// taken as a bare executable, while the same name with .sig or .deb after it is refused.
TEST(SelectLinuxAsset, Table) {
    struct Case {
        const char* what;
        GithubAsset asset;
        bool chosen;
    } cases[] = {
        {"zip", asset("hermes-linux-x86_64.zip"), true},
        {"bare executable", asset("hermes-agent-0.4.2-linux-amd64"), true},
        {"versioned bare executable", asset("hermes-agent-linux-x86_64-v0.5.0"), true},
        {"signature", asset("hermes-agent-linux-x86_64-v0.5.0.sig"), false},
        {"package", asset("hermes-agent-linux-x86_64-v0.5.0.deb"), false},
        {"text", asset("hermes-linux-x86_64-notes.TXT"), false},
        {"x64", asset("hermes-linux-x64.zip"), true},
        {"capitals", asset("HERMES-LINUX-X86_64.ZIP"), true},
        {"capital scheme", asset("hermes-linux-x64.zip", 5000, "HTTPS://example.invalid/a"), true},
        {"plain http", asset("hermes-linux-x64.zip", 5000, "http://example.invalid/a"), false},
        {"size 1024", asset("hermes-linux-x64.zip", 1024), false},
        {"size 1025", asset("hermes-linux-x64.zip", 1025), true},
        {"windows", asset("hermes-windows-x64.zip"), false},
        {"arm64", asset("hermes-linux-arm64.zip"), false},
        {"tarball", asset("hermes-linux-x86_64.tar.gz"), false},
        {"checksum", asset("hermes-linux-x86_64.sha256"), false},
        {"no hermes", asset("agent-linux-x86_64.zip"), false},
    };
    for (const auto& c : cases) {
        auto r = select_linux_asset({"v1", "Release v1", std::nullopt, {c.asset}});
        EXPECT_EQ(r.installable, c.chosen) << c.what;
        if (c.chosen) {
            EXPECT_EQ(r.install_asset_name, c.asset.name) << c.what;
            EXPECT_EQ(r.install_asset_url, c.asset.browser_download_url) << c.what;
            EXPECT_EQ(r.note, std::nullopt) << c.what;
        } else {
            EXPECT_EQ(r.install_asset_name, std::nullopt) << c.what;
            // Only the start of the note is compared, because more text follows this sentence.
            EXPECT_TRUE(r.note && r.note->starts_with("Release v1 has no Linux x86_64 executable or zip asset. "))
                << c.what;
        }
    }
}

TEST(SelectLinuxAsset, FirstPassingAssetWins) {
    // Both assets would pass alone, so the order in the release decides, with no ranking by name.
    auto r = select_linux_asset({"v2",
                                 "n",
                                 "https://example.invalid/r",
                                 {asset("hermes-linux-x64.zip"), asset("hermes-agent-linux-x86_64.zip")}});
    EXPECT_EQ(r.install_asset_name, "hermes-linux-x64.zip");
    EXPECT_EQ(r.html_url, "https://example.invalid/r");
}

// Google Test builds a new fixture for each test, so files, served replies and hit counts don't
// carry over from one test to the next. They do carry over between the cases of a loop inside one
// test.
class ReleaseFeed : public ::testing::Test {
protected:
    test::Sandbox sandbox;
    test::ReleaseServer server;
    // Must stay below server, because members are initialised in declaration order and this one
    // calls it.
    const std::string feed_url = server.url(test::ReleaseServer::feed_path);
};

TEST_F(ReleaseFeed, FailuresGiveTheClientTextAndLeaveRuntimeJsonAlone) {
    // The junk key shows up a rewrite: reading drops unknown keys, so saving the record again
    // would change the text even if its known values stayed the same.
    const std::string before = "{\n  \"lastCheckedAt\": \"17\",\n  \"junk\": [1]\n}";
    // The feed itself is HTTPS, but the redirect leads to plain http. The expected error names the
    // address redirected to, not the one first asked for.
    server.on("GET", "/to-http", test::FakeReply(302).header("Location", "http://127.0.0.1:9/feed"));
    struct Case {
        const char* what;
        int status;
        std::string body;
        std::string feed;
        std::string message;
    } cases[] = {
        {"404", 404, "{}", feed_url, "HTTP status client error (404 Not Found) for url (" + feed_url + ")"},
        {"503", 503, "", feed_url, "HTTP status server error (503 Service Unavailable) for url (" + feed_url + ")"},
        {"empty body", 200, "", feed_url, "error decoding response body"},
        {"negative size", 200,
         R"({"tag_name":"v1","name":"n","assets":[{"name":"a","browser_download_url":"b","size":-1}]})", feed_url,
         "error decoding response body"},
        {"duplicate key", 200, R"({"tag_name":"v1","tag_name":"v2","name":"n","assets":[]})", feed_url,
         "error decoding response body"},
        {"closed port", 200, "", "https://127.0.0.1:1/feed",
         "error sending request for url (https://127.0.0.1:1/feed)"},
        {"redirect to http", 200, "", server.url("/to-http"),
         "error following redirect for url (http://127.0.0.1:9/feed)"},
    };
    for (const auto& c : cases) {
        sandbox.write_runtime_json(before);
        server.serve_feed(c.status, c.body);
        // Copying the current endpoints keeps the server's CA file in place, so only the feed
        // address differs between cases. For the last two cases the reply served above is not what
        // the lookup reaches.
        Endpoints e = endpoints();
        e.release_feed = c.feed;
        set_endpoints(e);
        auto checked = check_hermes_updates(sandbox.app(), config::default_settings());
        ASSERT_FALSE(checked) << c.what;
        EXPECT_EQ(checked.error().message(), c.message) << c.what;
        EXPECT_EQ(sandbox.read_runtime_json(), before) << c.what;
        // The stored time of 17 is still the one on disk, decades old, so a failed check leaves
        // the next one due instead of putting it off for a day.
        EXPECT_TRUE(runtime_update_check_due(read_runtime_metadata())) << c.what;
    }
}

TEST_F(ReleaseFeed, LookupSendsTheUserAgentAndIgnoresUnknownKeys) {
    // release_json adds keys such as uploader and draft, which the lookup must pass over. The size
    // of 9000 and the https URL let the asset through the selection rules.
    server.serve_feed(200, test::release_json("v3", {{"hermes-linux-x86_64.zip", "https://h/a.zip", 9000}}));
    auto release = fetch_latest_hermes_release();
    ASSERT_TRUE(release) << release.error().message();
    EXPECT_EQ(release->tag_name, "v3");
    EXPECT_EQ(release->install_asset_url, "https://h/a.zip");
    EXPECT_EQ(server.last_request(test::ReleaseServer::feed_path).header("user-agent"), "Harlix-Meshlo-V2");
}

// The order of the cases matters. The first leaves a lastError in runtime.json, and the second
// must clear it from both the status and the file. Having an update and having something to
// install are separate: v0.5.0 is newer than the installed v0.4.2 although no asset fits, while
// v0.4.2 is no update although one does.
TEST_F(ReleaseFeed, UpdateCheckWithAndWithoutAnInstallableAsset) {
    auto program = test::agent_runtime("Hermes Agent v0.4.2");
    // Standard output is empty here, so the line comes from the second stream, trimmed and cut at
    // the first newline. It says that a newer version exists in both cases, yet updateAvailable is
    // false in the second, so that flag doesn't follow this text.
    program["update --check"] = {"", "  newer version 0.5.0 available\nrun hermes update\n"};
    sandbox.write_program(sandbox.bin() / "hermes", program);
    struct Case {
        const char* what;
        std::string tag;
        std::vector<test::FeedAsset> assets;
        bool update_available;
        std::optional<std::string> asset_name;
        std::optional<std::string> last_error;
    } cases[] = {
        {"no asset",
         "v0.5.0",
         {{"hermes-windows-x64.zip", "https://h/w.zip", 9000}},
         true,
         std::nullopt,
         std::string("Release v0.5.0 has no Linux x86_64 executable or zip asset.")},
        {"asset after a no-asset check",
         "v0.4.2",
         {{"hermes-linux-x86_64.zip", "https://h/l.zip", 9000}},
         false,
         std::string("hermes-linux-x86_64.zip"),
         std::nullopt},
    };
    for (const auto& c : cases) {
        server.serve_feed(200, test::release_json(c.tag, c.assets, "https://h/releases/" + c.tag));
        auto status = check_hermes_updates(sandbox.app(), config::default_settings());
        ASSERT_TRUE(status) << c.what << ": " << status.error().message();
        EXPECT_EQ(status->latestVersion, c.tag) << c.what;
        EXPECT_EQ(status->releaseUrl, "https://h/releases/" + c.tag) << c.what;
        EXPECT_EQ(status->updateAvailable, c.update_available) << c.what;
        EXPECT_EQ(status->installAssetName, c.asset_name) << c.what;
        EXPECT_EQ(status->hermesUpdateCheck, "newer version 0.5.0 available") << c.what;
        auto record = read_runtime_metadata();
        EXPECT_EQ(record.latestVersion, c.tag) << c.what;
        // A successful check also stores its time, so the record just written is no longer due,
        // even when it holds a lastError.
        EXPECT_FALSE(runtime_update_check_due(record)) << c.what;
        if (c.last_error) {
            ASSERT_TRUE(status->lastError && status->lastError->starts_with(*c.last_error)) << c.what;
            // The prefix was enough for the status, but the file must hold the same full message.
            EXPECT_EQ(record.lastError, status->lastError) << c.what;
        } else {
            EXPECT_EQ(status->lastError, std::nullopt) << c.what;
            EXPECT_EQ(record.lastError, std::nullopt) << c.what;
        }
    }
}

// The feed is the same in each case and only the program's answer changes. From the output the
// first line is kept and trimmed, so "  Up to date \nsecond\n" gives "Up to date". A non-zero exit
// discards the output, and silence gives no line; neither makes the update check itself fail.
TEST_F(ReleaseFeed, TheRuntimesOwnCheck) {
    server.serve_feed(200, test::release_json("v1", {}));
    struct Case {
        const char* what;
        test::ProgramReply reply;
        std::optional<std::string> line;
    } cases[] = {
        {"stdout first line", {"  Up to date \nsecond\n", "ignored"}, std::string("Up to date")},
        {"exit code 1", {"Update available", "", 1}, std::nullopt},
        {"silent", {"", ""}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto program = test::agent_runtime();
        program["update --check"] = c.reply;
        // Each case replaces the program at the same path, so the check has to run it anew and not
        // reuse the earlier answer.
        sandbox.write_program(sandbox.bin() / "hermes", program);
        auto status = check_hermes_updates(sandbox.app(), config::default_settings());
        ASSERT_TRUE(status) << c.what;
        EXPECT_EQ(status->hermesUpdateCheck, c.line) << c.what;
    }
}

TEST_F(ReleaseFeed, StartupCheckRunsOnlyWhenDue) {
    server.serve_feed(200, test::release_json("v9", {}));
    auto store = config::load_settings_store_at(sandbox.dir() / "settings.json");
    ASSERT_TRUE(store);
    // The start-up check is passed only the app, not settings as check_hermes_updates is, so the
    // store is handed to the app before the first call.
    sandbox.app().manage(*store);

    // A check stamped with the current time is less than a day old, so the feed must not be
    // contacted.
    sandbox.write_runtime_json("{\n  \"lastCheckedAt\": \"" + unix_time_now_string() + "\"\n}");
    startup_runtime_update_check(sandbox.app());
    EXPECT_EQ(server.hits(test::ReleaseServer::feed_path), 0);

    // Without lastCheckedAt the check is due. The hit count adds up over the test, so 1 here means
    // one request from this call and none from the earlier one.
    sandbox.write_runtime_json("{}");
    startup_runtime_update_check(sandbox.app());
    EXPECT_EQ(server.hits(test::ReleaseServer::feed_path), 1);
    // Read straight after the call with no waiting, so the start-up check must have saved its
    // result by the time it returns.
    EXPECT_EQ(read_runtime_metadata().latestVersion, "v9");
}

}  // namespace
}  // namespace meshlo::runtime
