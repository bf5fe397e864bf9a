// The source pull and its dry run against a fake maker API and download server on
// 127.0.0.1, with an in-memory credential store: every outcome with its result fields.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "base/endpoints.hpp"
#include "config/secrets.hpp"
#include "project_sync/source_pull.hpp"
#include "support/fake_server.hpp"
#include "support/scoped_env.hpp"
#include "support/test_tls.hpp"
#include "support/zip_builder.hpp"
#include "sync_fixture.hpp"

namespace meshlo::project_sync {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Logs = std::vector<std::string>;
using test::build_zip;
using test::FakeReply;

// The path for the id app-1 alone; a test that pulls another id registers its own route.
const char* const pull_route = "/api/v1/meshlo/projects/app-1/source-pull";

// An empty `build` leaves the whole "build" object out, which is how the tests get a result
// without a build id.
std::string readiness(const std::string& build = "") {
    return R"({"status":"ready","label":"Ready","message":"Source is ready.",)" +
           (build.empty() ? std::string() : R"("build":{"id":")" + build + R"(","appId":"app-1"},)") +
           R"("canPull":true})";
}

// The URL is pasted in unescaped, so it must hold no quote or backslash. The build id here,
// build-7, differs from the build-src that reply_ready() puts in the source part, so a result
// shows which of the two it took.
std::string package_record(const std::string& url) {
    return R"({"downloadUrl":")" + url +
           R"(","fileName":"shop-src.zip","contentType":"application/zip",)"
           R"("sizeBytes":1234,"buildId":"build-7","expiresAt":"2030-01-01T00:00:00Z","tokenScope":"source:read"})";
}

// A download server on 127.0.0.1 that answers one request with a 200 and then sends its
// body slowly: `piece` bytes every `every`, under the pace a download must keep.
class TrickleServer {
public:
    // The port is left at zero, so the kernel picks a free one and getsockname reads it back for
    // url(). The socket already listens when the constructor returns, so a client that connects at
    // once is queued and not refused.
    TrickleServer(std::size_t piece, std::chrono::milliseconds every) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no loopback listener";
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, piece, every] { serve(piece, every); });
    }
    // The order matters: the flag ends both loops of serve(), the join waits for the thread to
    // leave them, and only then is the listener closed, since the thread may poll it until that
    // point.
    ~TrickleServer() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/slow.zip"; }

private:
    void serve(std::size_t piece, std::chrono::milliseconds every) {
        pollfd waiting{listener_, POLLIN, 0};
        // Poll returns 0 on each 50 ms timeout, so the flag is looked at regularly and the
        // destructor does not hang when no client ever connects.
        while (!stop_ && ::poll(&waiting, 1, 50) == 0) {
        }
        if (stop_) return;
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // The promised length keeps the body unfinished for the whole test: at 200 bytes every 250
        // ms, 10000000 bytes would take 12500 seconds.
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: 10000000\r\n\r\n";
        // MSG_NOSIGNAL turns a client that hung up into a failed send, which ends the loop;
        // without it SIGPIPE would end the whole test program.
        bool open = ::send(client, head.data(), head.size(), MSG_NOSIGNAL) > 0;
        const std::string bytes(piece, 'z');
        while (open && !stop_) {
            std::this_thread::sleep_for(every);
            open = ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL) > 0;
        }
        ::close(client);
    }

    int listener_ = -1;
    int port_ = 0;
    // Written by the destructor's thread and read by the serving one, hence atomic.
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

class Pull : public ::testing::Test {
protected:
    // Endpoints and secret backend are set for the process and not passed to the pull, so they
    // must be in place before a test calls it. The backend comes before the token, which has to
    // land in the new store.
    void SetUp() override {
        Endpoints e = endpoints();
        e.api_base = api.base_url();
        e.allow_http = true;
        e.ca_file = test::test_tls().ca_file;
        set_endpoints(e);
        platform::set_secret_backend(platform::make_memory_secret_backend());
        // The blanks and the newline are deliberate: the request on the wire must carry the bare
        // sess-1.
        ASSERT_TRUE(config::write_secret("HARLIX_SESSION_TOKEN", "  sess-1\n"));
        // Two seconds is short enough for the replies delayed by 4 and 6 seconds to count as
        // stalled.
        limits.stall_timeout_s = 2;
        limits.download_stall_timeout_s = 2;
    }
    void TearDown() override {
        platform::set_secret_backend(nullptr);
        // Runs after every test of this fixture, so neither a refused nor a successful pull may
        // touch the folder outside the root.
        sandbox.expect_outside_untouched();
    }

    // The query stands for a signature that must not show up in a result; DownloadFailures
    // searches for s3cret. Routes are registered without the query.
    std::string package_url(const std::string& path = "/pkg/shop.zip?sig=s3cret") const {
        return api.base_url() + path;
    }
    // `app` is raw JSON. Its id differs from the requested app-1, so results show that the reply's
    // id wins; with "null" the requested id is kept.
    void reply_ready(const std::string& url, const std::string& app = R"({"id":"app-canonical","name":"Shop"})") {
        api.on("POST", pull_route,
               FakeReply(200, R"({"status":"ready","app":)" + app + R"(,"source":)" + readiness("build-src") +
                                  R"(,"sourcePackage":)" + package_record(url) + "}"));
    }
    void serve(const std::string& zip, const std::string& path = "/pkg/shop.zip") {
        api.on("GET", path, FakeReply(200, zip, "application/zip"));
    }
    // Reads `limits` at the time of the call, so a test can tighten them between two pulls.
    MeshloProjectPullResult pull(OnConflict on_conflict = OnConflict::stop, const std::string& id = "app-1",
                                 const std::string& local = "proj") {
        return pull_project_source(id, local, sandbox.settings().store(), on_conflict, limits);
    }
    MeshloProjectPullResult dry_run() {
        return dry_run_project_source("app-1", "proj", sandbox.settings().store(), limits);
    }
    std::string dest_text() const { return (sandbox.root() / "proj").string(); }
    // The result of a failure, compared whole.
    static void expect_failed(const MeshloProjectPullResult& r, const std::string& app,
                              std::optional<std::string> build, const std::string& local, const std::string& message,
                              const Logs& logs) {
        EXPECT_EQ(r.status, "failed");
        EXPECT_EQ(r.appId, app);
        EXPECT_EQ(r.buildId, build);
        EXPECT_EQ(r.localRootPath, local);
        EXPECT_EQ(r.filesWritten, 0u);
        EXPECT_TRUE(r.conflicts.empty());
        EXPECT_EQ(r.message, message);
        EXPECT_EQ(r.logs, logs);
    }

    // Declared before `cache`, whose initialiser calls sandbox.base(). Members are destroyed in
    // reverse, so the environment variable is put back before the sandbox goes.
    test::SyncSandbox sandbox;
    test::ScopedEnv cache{"XDG_CACHE_HOME", (sandbox.base() / "cache").string()};  // where downloads wait
    test::FakeServer api;
    SyncLimits limits;
};

TEST_F(Pull, RefusedBeforeAnyRequest) {
    // The id is checked first: once trimmed, U+00A0 included, nothing is left of it, and the
    // result names neither project nor folder.
    expect_failed(pull(OnConflict::stop, " \t\n\u00A0"), "", std::nullopt, "", "Project id is required.", {});

    // The id comes back trimmed, but a refused destination is echoed exactly as it was sent,
    // because there is no resolved path to show.
    expect_failed(pull(OnConflict::stop, " app-1 ", "  ../x "), "app-1", std::nullopt, "  ../x ",
                  "Destination path cannot contain parent directory traversal.",
                  {"The destination must be inside the approved workspace root."});
    expect_failed(pull(OnConflict::stop, "app-1", sandbox.outside().string()), "app-1", std::nullopt,
                  sandbox.outside().string(), "Destination must stay inside the approved workspace root.",
                  {"The destination must be inside the approved workspace root."});

    // The session is looked at after the destination, so these results already carry the resolved
    // folder instead of the text "proj".
    ASSERT_TRUE(config::delete_secret("HARLIX_SESSION_TOKEN"));
    expect_failed(pull(), "app-1", std::nullopt, dest_text(), "Sign in to Harlix before syncing projects.",
                  {"Sign in to Harlix before pulling source."});
    // A line break inside the token would start a header of its own in the request, so such a
    // token counts as not signed in.
    ASSERT_TRUE(config::write_secret("HARLIX_SESSION_TOKEN", "sess\r\nX-Evil: 1"));
    expect_failed(pull(), "app-1", std::nullopt, dest_text(), "Sign in to Harlix before syncing projects.",
                  {"Sign in to Harlix before pulling source."});
    // A store that cannot be read is told apart from one without a token: the message names the
    // failed read.
    platform::set_secret_backend(std::make_shared<test::UnreadableSecrets>());
    expect_failed(pull(), "app-1", std::nullopt, dest_text(), "read Harlix session token",
                  {"Sign in to Harlix before pulling source."});

    sandbox.settings().store_root(std::nullopt);
    expect_failed(pull(OnConflict::stop, "app-1", " proj "), "app-1", std::nullopt, " proj ",
                  "Approve a workspace folder before pulling project source.",
                  {"No approved workspace root is configured."});
    // A stored root whose folder does not exist gets the same answer as no root at all.
    sandbox.settings().store_root((sandbox.base() / "gone").string());
    expect_failed(pull(), "app-1", std::nullopt, "proj", "Approve a workspace folder before pulling project source.",
                  {"No approved workspace root is configured."});
    EXPECT_TRUE(api.requests().empty());
}

TEST_F(Pull, TheSourcePullRequestOnTheWire) {
    // The route is registered in decoded form, while the target checked below is the text as sent.
    // The 404 is enough, since only the request matters here.
    api.on("POST", "/api/v1/meshlo/projects/a/b c/source-pull", FakeReply(404, ""));
    pull(OnConflict::stop, "  a/b c  ");
    auto requests = api.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    // The slash in the id is escaped to %2F, so the id stays one path segment and cannot lead to
    // another route.
    EXPECT_EQ(requests[0].target, "/api/v1/meshlo/projects/a%2Fb%20c/source-pull");
    EXPECT_EQ(requests[0].headers["authorization"], "Bearer sess-1");
    EXPECT_FALSE(requests[0].has_header("content-type"));
    // A POST without a body still states its length.
    EXPECT_EQ(requests[0].headers["content-length"], "0");
    EXPECT_TRUE(requests[0].body.empty());
}

TEST_F(Pull, ApiFailures) {
    struct Case {
        const char* what;
        FakeReply reply;
        std::string message;
        Logs logs;
    };
    // The message is taken from the body's "message" field, else from the trimmed body text, else
    // from the status line: the 403, 599 and 404 cases show one each. Any 2xx counts as success,
    // so 299 with nonsense fails in the parser instead. The Latin-1 byte E9 must arrive as the
    // UTF-8 bytes C3 A9.
    const Case cases[] = {
        {"404 without a body",
         FakeReply(404, ""),
         "Meshlo source-pull request returned 404 Not Found",
         {"Source package was not issued by the API."}},
        {"403 with a message",
         FakeReply(403, R"({"message":"You do not own this project."})"),
         "You do not own this project.",
         {"Source package was not issued by the API."}},
        {"599 with a page",
         FakeReply(599, "  <h1>Down</h1>  ", "text/html"),
         "<h1>Down</h1>",
         {"Source package was not issued by the API."}},
        {"299 no status",
         FakeReply(299, "nonsense"),
         "Meshlo source-pull response could not be parsed.",
         {"parse error at line 1, column 2: syntax error while parsing value - invalid literal; last read: 'no'"}},
        {"redirect not followed",
         FakeReply(307, "").header("Location", "/api/v1/meshlo/projects/other/source-pull"),
         "Meshlo source-pull request returned 307 Temporary Redirect",
         {"Source package was not issued by the API."}},
        {"latin-1 message",
         FakeReply(400, "{\"message\":\"caf\xE9\"}", "application/json; charset=iso-8859-1"),
         "caf\xC3\xA9",
         {"Source package was not issued by the API."}},
        {"missing field",
         FakeReply(200, R"({"status":"ready"})"),
         "Meshlo source-pull response could not be parsed.",
         {"missing field `source`"}},
    };
    for (const auto& c : cases) {
        api.on("POST", pull_route, c.reply);
        expect_failed(pull(), "app-1", std::nullopt, dest_text(), c.message, c.logs);
    }
    // One request per case: following the 307, or trying again, would raise the count.
    EXPECT_EQ(api.requests().size(), std::size(cases)) << "nothing but the source-pull requests";

    // Both replies are longer than 64 bytes. The first is valid JSON and fails to parse only
    // because of the cap; the second falls back to the status line instead of showing its 100
    // letters.
    limits.reply_bytes = 64;
    api.on("POST", pull_route, FakeReply(200, R"({"status":"ready","source":)" + readiness() + "}"));
    auto capped = pull();
    EXPECT_EQ(capped.message, "Meshlo source-pull response could not be parsed.");
    api.on("POST", pull_route, FakeReply(500, std::string(100, 'x')));
    EXPECT_EQ(pull().message, "Meshlo source-pull request returned 500 Internal Server Error");
}

TEST_F(Pull, NoReplyAtAll) {
    std::string closed_base = test::closed_base_url();
    Endpoints e = endpoints();
    e.api_base = closed_base;
    set_endpoints(e);
    // Without a connection there is no reply to parse, so the message speaks of the request and
    // the log names the full URL.
    expect_failed(pull(), "app-1", std::nullopt, dest_text(), "Meshlo source-pull request failed.",
                  {"error sending request for url (" + closed_base + pull_route + ")"});

    e.api_base = api.base_url();
    set_endpoints(e);
    // Here the headers arrive and the body stays away for 4 seconds, past the 2 second limit, so
    // it is the response that fails and not the request.
    api.on("POST", pull_route, FakeReply(200, "{").body_delayed(4s));
    auto stalled = pull();
    EXPECT_EQ(stalled.message, "Meshlo source-pull response could not be parsed.");
}

TEST_F(Pull, SourceNotReady) {
    std::string package = R"(,"sourcePackage":)" + package_record(package_url());
    // The status is compared exactly: "Ready" and "ready " are not ready even with a package
    // beside them, and they reach the result unchanged.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {R"({"status":"building","source":)" + readiness("b-9") + "}", "b-9"},
        {R"({"status":"Ready","source":)" + readiness() + package + "}", std::nullopt},
        {R"({"status":"ready ","source":)" + readiness("b-2") + package + "}", "b-2"},
    };
    for (const auto& [body, build] : cases) {
        api.on("POST", pull_route, FakeReply(200, body));
        auto r = pull();
        auto status = json::Value::parse(body)["status"].get<std::string>();
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.appId, "app-1");
        EXPECT_EQ(r.buildId, build);
        EXPECT_EQ(r.message, "Source is ready.");
        EXPECT_EQ(r.logs, Logs{"Meshlo reported that source is not ready to pull yet."});
    }
    // Ready without a package is a failure and not a waiting state. The build id then comes from
    // the source part, as there is no package record to give one.
    api.on("POST", pull_route,
           FakeReply(200, R"({"status":"ready","source":)" + readiness("b-3") + R"(,"sourcePackage":null})"));
    expect_failed(pull(), "app-1", "b-3", dest_text(), "Meshlo reported ready, but no source package URL was returned.",
                  {"No files were written."});
    for (const auto& r : api.requests()) EXPECT_EQ(r.method, "POST") << "nothing was downloaded";
}

// Texts of the reply that the result carries reach the page cut and without bidi controls.
TEST_F(Pull, ServerTextsReachTheResultCut) {
    // The text opens with U+202E, a right-to-left override. The result holds a full 1000 letters
    // before the ellipsis, so the control is removed before the text is cut and takes no place in
    // the count.
    const std::string hostile = "\u202E" + std::string(5000, 'x');
    const std::string shown = std::string(1000, 'x') + "\u2026";
    api.on("POST", pull_route, FakeReply(200, R"({"status":")" + hostile + R"(","source":)" + readiness() + "}"));
    EXPECT_EQ(pull().status, shown);

    // Each field that ends up in the logs gets the long text; the build id stays short.
    const std::string record = R"({"downloadUrl":")" + package_url() + R"(","fileName":")" + hostile +
                               R"(","contentType":")" + hostile + R"(","sizeBytes":1,"buildId":"b","expiresAt":")" +
                               hostile + R"(","tokenScope":")" + hostile + R"("})";
    api.on("POST", pull_route,
           FakeReply(200, R"({"status":"ready","source":)" + readiness() + R"(,"sourcePackage":)" + record + "}"));
    serve(build_zip({{"a.txt", "a"}}));
    auto r = pull();
    ASSERT_EQ(r.status, "ready") << r.message;
    EXPECT_EQ(r.logs, (Logs{"Downloaded " + shown, "Package type " + shown + " (1 bytes)",
                            "Token scope " + shown + " expires " + shown}));
}

TEST_F(Pull, DownloadFailures) {
    std::string zip = build_zip({{"a.txt", "a"}});
    serve(zip);
    // The full length is announced but only 10 bytes come, so the body breaks off after a good
    // status.
    api.on("GET", "/pkg/cut.zip", FakeReply(200, zip, "application/zip").cut_after(10));
    api.on("GET", "/pkg/slow.zip", FakeReply(200, zip, "application/zip").body_delayed(6s));
    api.on("GET", "/pkg/to-unsafe.zip",
           FakeReply(302, "").header("Location", "http://127.0.0.2:" + std::to_string(api.port()) + "/pkg/shop.zip"));
    api.on("GET", "/pkg/to-ftp.zip", FakeReply(302, "").header("Location", "ftp://127.0.0.1/pkg/shop.zip"));
    std::string port = std::to_string(api.port());
    struct Case {
        std::string url;
        std::string log;
    };
    // The first five URLs fail before any download: two cannot be parsed, and three have a scheme
    // or host that is not allowed, localhost.example among them for merely beginning with
    // localhost. In the two redirect cases the first URL is allowed and the hop is not, so they
    // are reported as a failed request. The logs name the step and never the URL.
    const Case cases[] = {
        {"not a url", "parse source download URL"},
        {"https://", "parse source download URL"},
        {"ftp://127.0.0.1:" + port + "/pkg/shop.zip", "Meshlo returned an unsafe source download URL."},
        {"http://127.0.0.2:" + port + "/pkg/shop.zip", "Meshlo returned an unsafe source download URL."},
        {"http://localhost.example/pkg/shop.zip", "Meshlo returned an unsafe source download URL."},
        {package_url("/pkg/missing.zip?sig=s3cret"), "source package download returned 404 Not Found"},
        {package_url("/pkg/cut.zip?sig=s3cret"), "read source package"},
        {package_url("/pkg/slow.zip?sig=s3cret"), "read source package"},
        {package_url("/pkg/to-unsafe.zip?sig=s3cret"), "source package download request failed"},
        {package_url("/pkg/to-ftp.zip?sig=s3cret"), "source package download request failed"},
        {"https://127.0.0.1:1/pkg.zip", "source package download request failed"},
    };
    for (const auto& c : cases) {
        reply_ready(c.url);
        auto r = pull();
        expect_failed(r, "app-1", "build-7", dest_text(), "Source package download failed.", {c.log});
        EXPECT_EQ(json::compact(json::encode(r)).find("s3cret"), std::string::npos);
    }
    // Must stand before the last pull of this test, which fetches /pkg/shop.zip itself.
    for (const auto& r : api.requests()) {
        EXPECT_NE(r.path, "/pkg/shop.zip") << "the unsafe hops were never fetched";
        if (r.method == "GET") {
            // The session token belongs to the API call; the download gets none, even from the
            // same server.
            EXPECT_FALSE(r.has_header("authorization"));
        }
    }
    // One byte less than the package is enough to fail it.
    limits.package_bytes = zip.size() - 1;
    reply_ready(package_url());
    expect_failed(pull(), "app-1", "build-7", dest_text(), "Source package download failed.", {"read source package"});
    EXPECT_FALSE(fs::exists(sandbox.root() / "proj"));
}

TEST_F(Pull, ADownloadSlowerThanAKibibyteASecondIsAbandoned) {
    // A piece arrives every quarter of a second, so the connection is never silent for 2 seconds;
    // only a limit on the pace can end this download.
    TrickleServer slow(200, 250ms);  // 800 bytes a second
    reply_ready(slow.url());
    auto start = std::chrono::steady_clock::now();
    expect_failed(pull(), "app-1", "build-7", dest_text(), "Source package download failed.", {"read source package"});
    auto took = std::chrono::steady_clock::now() - start;
    // The slow pace has to last for the 2 second limit before it counts. The upper bound is
    // generous, yet far below the 12500 seconds the whole body would need.
    EXPECT_GE(took, 2s);
    EXPECT_LT(took, 15s);
}

TEST_F(Pull, DownloadsOverHttpsAndFollowsSafeRedirects) {
    test::FakeServer files(test::FakeServer::Scheme::https);
    files.on("GET", "/p.zip", FakeReply(200, build_zip({{"src/a.txt", "from https"}}), "application/zip"));
    // The hop changes scheme, host name and port at once, from the plain server to the https one,
    // and is still followed.
    api.on("GET", "/hop",
           FakeReply(302, "").header("Location", "https://localhost:" + std::to_string(files.port()) + "/p.zip"));
    reply_ready(package_url("/hop"));
    auto r = pull();
    EXPECT_EQ(r.status, "ready") << r.message << " " << (r.logs.empty() ? "" : r.logs[0]);
    EXPECT_EQ(test::read_file(sandbox.root() / "proj" / "src" / "a.txt"), "from https");
    ASSERT_EQ(files.requests().size(), 1u);
    // The redirect target must not receive the session token either.
    EXPECT_FALSE(files.requests()[0].has_header("authorization"));
}

TEST_F(Pull, PackagesThatCannotBeInspectedOrHoldNoFiles) {
    reply_ready(package_url());
    // One path that leaves the destination condemns the whole package: ok.txt is not written, as
    // the last check of this test shows.
    serve(build_zip({{"ok.txt", "1"}, {"../evil.txt", "x"}}));
    expect_failed(pull(), "app-1", "build-7", dest_text(), "Source package could not be inspected safely.",
                  {"source package contains an unsafe path"});
    // An empty body arrives with status 200, so the download succeeds and opening the archive is
    // what fails.
    serve("");
    expect_failed(pull(), "app-1", "build-7", dest_text(), "Source package could not be inspected safely.",
                  {"open source package zip"});
    // Names ending in a slash are folders. A package of nothing else counts as empty, and not even
    // its folders are created.
    serve(build_zip({{"src/", ""}, {"docs/", ""}}));
    for (const auto& result : {dry_run(), pull()})
        expect_failed(result, "app-1", "build-7", dest_text(), "Source package contained no files.",
                      {"No files were written."});
    EXPECT_FALSE(fs::exists(sandbox.root() / "proj"));
}

TEST_F(Pull, DryRunsReportWithoutWriting) {
    reply_ready(package_url());
    // Four entries, one of them a folder, hence "3 source files". The path docs/../notes.txt goes
    // up but stays inside the destination, so it is accepted, unlike ../evil.txt.
    serve(build_zip({{"src/", ""}, {"src/styles.css", "new"}, {"README.md", "r"}, {"docs/../notes.txt", "n"}}));
    // The 1234 bytes are what the package record claims, not the size of the zip served here.
    const Logs logs{"Downloaded shop-src.zip", "Package type application/zip (1234 bytes)", "Inspected 3 source files.",
                    "No files were written."};
    auto clear = dry_run();
    // Compared as JSON, so that every encoded field counts and a mismatch prints whole.
    EXPECT_EQ(
        json::compact(json::encode(clear)),
        json::compact(json::encode(MeshloProjectPullResult{"ready",
                                                           "app-canonical",
                                                           "build-7",
                                                           dest_text(),
                                                           0,
                                                           {},
                                                           "Dry run inspected 3 source files. No files were written.",
                                                           logs})));
    EXPECT_FALSE(fs::exists(sandbox.root() / "proj"));

    // Two of the three files now exist; README.md does not and must be missing from the conflicts.
    test::write_file(sandbox.root() / "proj" / "src" / "styles.css", "old");
    test::write_file(sandbox.root() / "proj" / "notes.txt", "old");
    // Conflicts are named as the archive spells them: the existing notes.txt is listed as
    // docs/../notes.txt.
    auto conflict = dry_run();
    EXPECT_EQ(json::compact(json::encode(conflict)),
              json::compact(json::encode(MeshloProjectPullResult{
                  "conflict",
                  "app-canonical",
                  "build-7",
                  dest_text(),
                  0,
                  {"src/styles.css", "docs/../notes.txt"},
                  "Dry run found local file conflicts inside the approved workspace. No files were written.",
                  logs})));
    EXPECT_EQ(test::tree(sandbox.root() / "proj"),
              (std::map<std::string, std::string>{{"src/", ""}, {"src/styles.css", "old"}, {"notes.txt", "old"}}));
}

TEST_F(Pull, PullsStopAtConflictsUnlessOverwriting) {
    // With a null app in the reply, the results below carry the requested id, app-1.
    reply_ready(package_url(), "null");
    serve(build_zip({{"src/styles.css", "new"}, {"src/app.ts", "app"}}));
    test::write_file(sandbox.root() / "proj" / "src" / "styles.css", "old");

    auto stopped = pull();
    EXPECT_EQ(json::compact(json::encode(stopped)),
              json::compact(json::encode(MeshloProjectPullResult{
                  "conflict",
                  "app-1",
                  "build-7",
                  dest_text(),
                  0,
                  {"src/styles.css"},
                  "Local files already exist. Confirm overwrite to replace only those listed paths inside the approved "
                  "workspace.",
                  {"Conflict scan completed before extraction.", "No files were written."}})));
    EXPECT_EQ(test::read_file(sandbox.root() / "proj" / "src" / "styles.css"), "old");
    // app.ts collides with nothing and is held back all the same: the scan covers the whole
    // package before the first write.
    EXPECT_FALSE(fs::exists(sandbox.root() / "proj" / "src" / "app.ts"));

    // The same package again, now with consent: both files are written, and the replaced one is no
    // longer listed as a conflict.
    auto pulled = pull(OnConflict::overwrite);
    EXPECT_EQ(json::compact(json::encode(pulled)),
              json::compact(json::encode(
                  MeshloProjectPullResult{"ready",
                                          "app-1",
                                          "build-7",
                                          dest_text(),
                                          2,
                                          {},
                                          "Pulled 2 source files into the approved workspace.",
                                          {"Downloaded shop-src.zip", "Package type application/zip (1234 bytes)",
                                           "Token scope source:read expires 2030-01-01T00:00:00Z"}})));
    EXPECT_EQ(test::tree(sandbox.root() / "proj"),
              (std::map<std::string, std::string>{{"src/", ""}, {"src/styles.css", "new"}, {"src/app.ts", "app"}}));
}

TEST_F(Pull, AFailedExtractionIsReported) {
    reply_ready(package_url());
    // "folder" is a file in the archive and a directory on disk. Overwriting replaces files only,
    // so this entry fails. It comes after a.txt, so one file has been extracted by then.
    serve(build_zip({{"a.txt", "a"}, {"folder", "f"}}));
    fs::create_directories(sandbox.root() / "proj" / "folder");
    expect_failed(pull(OnConflict::overwrite), "app-1", "build-7", dest_text(),
                  "Source extraction failed before reporting ready.", {"local path conflict is a directory: folder"});
    // Files extracted before the failure stay in place, while the failed result still reports 0
    // files written.
    EXPECT_EQ(test::read_file(sandbox.root() / "proj" / "a.txt"), "a");
}

}  // namespace
}  // namespace meshlo::project_sync
