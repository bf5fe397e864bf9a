#include <gtest/gtest.h>

#include <httplib.h>
#include <thread>

#include "base/endpoints.hpp"
#include "base/http.hpp"
#include "base/http_download.hpp"
#include "support/temp_dir.hpp"

using namespace meshlo;

namespace {

class HttpTest : public ::testing::Test {
protected:
    // Routes are registered before the server starts to listen, so no request can meet a
    // half-built table.
    void SetUp() override {
        // Echoes the User-Agent, which lets a test see what the client sent.
        server.Get("/ok", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("hello " + req.get_header_value("User-Agent"), "text/plain");
        });
        server.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        server.Get("/down", [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
        server.Get("/to-http",
                   [](const httplib::Request&, httplib::Response& res) { res.set_redirect("http://127.0.0.1:1/x"); });
        server.Get("/to-ok", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ok"); });
        server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(100000, 'b'), "text/plain");
        });
        // The first call, at offset 0, writes one byte at once, so status and headers arrive
        // without delay. The second call waits three seconds before it ends the body. Both the
        // timeout test and the status-only test depend on that gap.
        server.Get("/slow-body", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
                if (offset > 0) std::this_thread::sleep_for(std::chrono::seconds(3));
                sink.write("x", 1);
                if (offset > 0) sink.done();
                return true;
            });
        });
        server.Get("/error-page", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content(std::string(1 << 20, 'e'), "text/html");
        });
        server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.body + "|" + req.get_header_value("Content-Type"), "text/plain");
        });
        // The system picks a free port, so parallel runs do not collide. Binding here, before the
        // thread starts, makes the port known for the base address.
        port = server.bind_to_any_port("127.0.0.1");
        // listen_after_bind blocks until the server is stopped, hence the thread. The loop after
        // it holds the test back until the server accepts requests.
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        base = "http://127.0.0.1:" + std::to_string(port);
    }
    void TearDown() override {
        // Must come before the join, which would otherwise wait forever for the listening call to
        // return.
        server.stop();
        thread.join();
    }
    // Despite its name this is the starting point for the POST test as well, which then sets the
    // method and the body.
    http::Request get(const std::string& path) {
        http::Request r;
        r.url = base + path;
        return r;
    }

    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::string base;
};

TEST_F(HttpTest, StatusesAndTheirTexts) {
    auto ok = http::send(get("/ok"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->body, "hello Harlix-Meshlo-V2");
    // For a success status the result holds a value; below, 404 and 503 give errors worded as
    // client and server error.
    EXPECT_TRUE(http::error_for_status(*ok));

    auto missing = http::send(get("/missing"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(http::error_for_status(*missing).error().message,
              "HTTP status client error (404 Not Found) for url (" + base + "/missing)");
    auto down = http::send(get("/down"));
    EXPECT_EQ(http::error_for_status(*down).error().message,
              "HTTP status server error (503 Service Unavailable) for url (" + base + "/down)");
}

TEST(HttpStatusText, ReasonPhrases) {
    // An unassigned code still yields a text, with a placeholder for the phrase.
    const std::pair<long, const char*> cases[] = {
        {102, "102 Processing"},       {207, "207 Multi-Status"},
        {208, "208 Already Reported"}, {226, "226 IM Used"},
        {305, "305 Use Proxy"},        {425, "425 Too Early"},
        {418, "418 I'm a teapot"},     {599, "599 <unknown status code>"},
    };
    for (const auto& [status, text] : cases) EXPECT_EQ(http::status_text(status), text);
}

TEST_F(HttpTest, Redirects) {
    auto followed = http::send(get("/to-ok"));
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->status, 200);
    // The response carries the address it finally came from, not the one requested.
    EXPECT_EQ(followed->url, base + "/ok");

    auto req = get("/to-http");
    // Restricts the targets of redirects but not the first request, which is plain http here. The
    // error names the refused target, and its kind shows that the client stopped at the redirect
    // instead of trying to connect.
    req.https_redirects_only = true;
    auto refused = http::send(req);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, http::FailureKind::redirect);
    EXPECT_EQ(refused.error().message, "error following redirect for url (http://127.0.0.1:1/x)");

    req = get("/to-ok");
    req.follow_redirects = false;
    EXPECT_EQ(http::send(req)->status, 302);
}

TEST_F(HttpTest, TransportFailures) {
    http::Request closed;
    // Nothing is expected to listen on port 1. The address has no path, and the message shows it
    // with the "/" added.
    closed.url = "http://127.0.0.1:1";
    auto r = http::send(closed);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "error sending request for url (http://127.0.0.1:1/)");

    auto capped = get("/big");
    // The body has 100000 bytes against a cap of 1000. For a successful response passing the cap
    // is a failure; the body is not cut short.
    capped.max_body_bytes = 1000;
    auto big = http::send(capped);
    ASSERT_FALSE(big);
    EXPECT_TRUE(big.error().too_large);
    EXPECT_EQ(big.error().message, "error decoding response body");

    auto timed = get("/slow-body");
    timed.total_timeout_ms = 500;
    auto start = std::chrono::steady_clock::now();
    auto slow = http::send(timed);
    // The body needs three seconds, so ending within two proves that the 500 ms limit broke off
    // the transfer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ASSERT_FALSE(slow);
    EXPECT_TRUE(slow.error().timed_out);

    auto plain = get("/ok");
    // Unlike https_redirects_only, this refuses the first request too.
    plain.https_only = true;
    EXPECT_FALSE(http::send(plain));
}

TEST_F(HttpTest, StatusOnlyDoesNotWaitForTheBody) {
    auto req = get("/slow-body");
    req.status_only = true;
    // Shorter than the three-second stall, so a client that waited for the body would fail here
    // and not merely be slow.
    req.total_timeout_ms = 2000;
    auto start = std::chrono::steady_clock::now();
    auto r = http::send(req);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(HttpTest, PostsABody) {
    http::Request req = get("/echo");
    req.method = "POST";
    req.body = R"({"a":1})";
    req.headers = {{"Content-Type", "application/json"}};
    auto r = http::send(req);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, R"({"a":1}|application/json)");
}

// A body written to an unnamed file never enters the response; an error page is read only
// up to its cap and answers with its status.
TEST_F(HttpTest, BodiesGoToUnnamedFilesAndErrorPagesAreCut) {
    test::TempDir folder;
    // The "downloads" folder is not created by the test; the call has to make it.
    auto big = http::send_to_file(get("/big"), folder.path() / "downloads");
    ASSERT_TRUE(big) << big.error().message;
    EXPECT_EQ(big->response.status, 200);
    EXPECT_TRUE(big->response.body.empty());
    ASSERT_EQ(big->size, 100000u);
    std::string content(100000, '\0');
    // pread takes its own offset, so the content is read from the start wherever writing left the
    // file position.
    EXPECT_EQ(::pread(big->file.get(), content.data(), content.size(), 0), 100000);
    EXPECT_EQ(content, std::string(100000, 'b'));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path() / "downloads")) << "the file has no name";

    auto missing = http::send_to_file(get("/missing"), folder.path() / "downloads");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->response.status, 404);
    // An error status is still a result, but it comes without a file.
    EXPECT_FALSE(missing->file);

    http::Request page = get("/error-page");
    // 64 << 10 is 65536 bytes of a page of 1048576. In contrast to max_body_bytes, this cap cuts
    // the body and lets the request succeed.
    page.max_error_body_bytes = 64 << 10;
    auto cut = http::send(page);
    ASSERT_TRUE(cut) << cut.error().message;
    EXPECT_EQ(cut->status, 500);
    EXPECT_EQ(cut->body, std::string(64 << 10, 'e'));

    http::Request full_disk = get("/big");
    // A sink that returns false ends the transfer, as a failed write would. The error keeps the
    // status already received, so a caller can tell it from a request that got no answer.
    full_disk.body_sink = [](std::string_view) { return false; };
    auto refused = http::send(full_disk);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, http::FailureKind::body);
    EXPECT_EQ(refused.error().status, 200);
}

}  // namespace
