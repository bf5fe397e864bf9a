// The project list command against a fake maker API on 127.0.0.1.
#include <gtest/gtest.h>

#include "base/endpoints.hpp"
#include "config/secrets.hpp"
#include "project_sync/project_list.hpp"
#include "support/fake_server.hpp"
#include "sync_fixture.hpp"

namespace meshlo::project_sync {
namespace {

using test::FakeReply;

// The project list command runs against a local fake server, and its answer or error is compared
// as one string. The fixture points the global endpoints at that server and puts a session token
// in an in-memory secret store; a test then registers a reply for the route and calls outcome(),
// which makes the request with the current limits. Registering the route again replaces the
// earlier reply, which is how the tables step through their cases. Endpoints and secret store are
// process-wide, so tests that change them do so after SetUp has run.
const char* const projects_route = "/api/v1/meshlo/projects";
const char* const one_project =
    R"({"offset":0,"limit":20,"total":1,"items":[{"app":{"id":"app-1","name":"Shop","extra":1},)"
    R"("source":{"status":"ready","label":"Ready","message":"ok","canPull":true}}]})";

class ProjectList : public ::testing::Test {
protected:
    void SetUp() override {
        // Starting from the current endpoints keeps the fields not set here. Plain HTTP has to be
        // allowed because the fake server does not speak TLS.
        Endpoints e = endpoints();
        e.api_base = api.base_url();
        e.allow_http = true;
        set_endpoints(e);
        // The memory store must be in place before the token is written, or the write would go to
        // whichever backend was set before.
        platform::set_secret_backend(platform::make_memory_secret_backend());
        ASSERT_TRUE(config::write_secret("HARLIX_SESSION_TOKEN", "sess-1"));
    }
    void TearDown() override { platform::set_secret_backend(nullptr); }
    // The list is encoded back to compact JSON, so key order, nulls and dropped keys are all part
    // of the comparison.
    std::string outcome() {
        auto list = list_meshlo_projects(limits);
        return list ? json::compact(json::encode(*list)) : "error: " + list.error().message();
    }
    test::FakeServer api;
    SyncLimits limits;
};

TEST_F(ProjectList, AnswersThePageAsTheApiGaveIt) {
    // The reply is labelled text/plain and still read as JSON, so the content type does not
    // decide. The unknown "extra" and "total" are dropped, and optional fields the API left out
    // are written as null.
    api.on("GET", projects_route, FakeReply(200, one_project, "text/plain"));
    EXPECT_EQ(outcome(), R"({"items":[{"app":{"id":"app-1","name":"Shop","publicPath":null,"deployedUrl":null,)"
                         R"("generationTier":null,"updatedAt":null},"source":{"status":"ready","label":"Ready",)"
                         R"("message":"ok","build":null,"canPull":true}}],"limit":20,"offset":0})");
    auto requests = api.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, projects_route);
    EXPECT_EQ(requests[0].headers["authorization"], "Bearer sess-1");
    EXPECT_FALSE(requests[0].has_header("user-agent")) << requests[0].header("user-agent");

    // 299 is not a status with a meaning of its own; it shows that success is the 2xx range and
    // not just 200.
    api.on("GET", projects_route, FakeReply(299, R"({"items":[],"limit":7,"offset":3})"));
    EXPECT_EQ(outcome(), R"({"items":[],"limit":7,"offset":3})");
}

TEST_F(ProjectList, Failures) {
    std::string page(700, 'p');
    struct Case {
        const char* what;
        FakeReply reply;
        std::string outcome;
    };
    // An error status takes its text from the body's "message", else from the trimmed body, else
    // from the status line. The 503 body is 6 + 700 = 706 characters and is cut to 500. With a 2xx
    // status, a body that does not parse gives one fixed text without the reader's detail.
    const Case cases[] = {
        {"401 with a message", FakeReply(401, R"({"message":"Session expired."})"),
         "error: Meshlo project list failed: Session expired."},
        {"500 empty", FakeReply(500, ""), "error: Meshlo project list failed: 500 Internal Server Error"},
        {"404 without message", FakeReply(404, "  {\"error\":\"nope\"}\n"),
         "error: Meshlo project list failed: {\"error\":\"nope\"}"},
        {"503 page", FakeReply(503, "<html>" + page, "text/html"),
         "error: Meshlo project list failed: " + ("<html>" + page).substr(0, 500)},
        {"redirect", FakeReply(302, "").header("Location", "/elsewhere"),
         "error: Meshlo project list failed: 302 Found"},
        {"no offset", FakeReply(200, R"({"items":[],"limit":1})"), "error: parse Meshlo project list"},
        {"negative limit", FakeReply(200, R"({"items":[],"limit":-1,"offset":0})"), "error: parse Meshlo project list"},
        {"trailing text", FakeReply(200, R"({"items":[],"limit":1,"offset":0} x)"), "error: parse Meshlo project list"},
        {"not UTF-8", FakeReply(200, "{\"items\":[],\"limit\":1,\"offset\":0,\"x\":\"\xFF\"}"),
         "error: parse Meshlo project list"},
        {"too deep", FakeReply(200, std::string(100000, '[')), "error: parse Meshlo project list"},
    };
    for (const auto& c : cases) {
        api.on("GET", projects_route, c.reply);
        EXPECT_EQ(outcome(), c.outcome) << c.what;
    }
    // One request per case shows that the redirect was not followed and no failure was retried.
    // The check has to stay ahead of the two requests below, which would add to the count.
    EXPECT_EQ(api.requests().size(), std::size(cases));

    // Both replies below are longer than 16 bytes. An oversized list cannot be parsed, while an
    // oversized error body is given up and the status line is used, so "Session expired." does not
    // appear.
    limits.reply_bytes = 16;
    api.on("GET", projects_route, FakeReply(200, one_project));
    EXPECT_EQ(outcome(), "error: parse Meshlo project list");
    api.on("GET", projects_route, FakeReply(401, R"({"message":"Session expired."})"));
    EXPECT_EQ(outcome(), "error: Meshlo project list failed: 401 Unauthorized");
}

// A reply that never ends is cut off by the overall deadline, not only by the stall rule,
// and counts as no reply at all.
TEST_F(ProjectList, AReplyThatOutlastsTheDeadlineIsARequestFailure) {
    limits.reply_timeout_ms = 1000;
    struct Case {
        const char* what;
        FakeReply reply;
    };
    // The stalled 500 matters because its status has already arrived: the outcome must still be a
    // request failure, not "500 Internal Server Error".
    const Case cases[] = {
        {"no status line", FakeReply(200, one_project).delayed(std::chrono::seconds(20))},
        {"a body that never starts", FakeReply(200).stalled()},
        {"an error body that never starts", FakeReply(500).stalled()},
        {"a body that is held back", FakeReply(200, one_project).body_delayed(std::chrono::seconds(20))},
    };
    for (const auto& c : cases) {
        api.on("GET", projects_route, c.reply);
        auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(outcome(), "error: Meshlo project list request failed") << c.what;
        // Five seconds leaves room for a slow machine above the one-second deadline, yet stays
        // well below the 20-second delays, so waiting for the reply would fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5)) << c.what;
    }
}

TEST_F(ProjectList, TokenAndTransportFailuresSendNothingOrFail) {
    ASSERT_TRUE(config::delete_secret("HARLIX_SESSION_TOKEN"));
    EXPECT_EQ(outcome(), "error: Sign in to Harlix before syncing projects.");
    // A line break cannot stand in a header value, so this token is treated like a missing one.
    ASSERT_TRUE(config::write_secret("HARLIX_SESSION_TOKEN", "a\nb"));
    EXPECT_EQ(outcome(), "error: Sign in to Harlix before syncing projects.");
    // A store that cannot be read is reported as such, not as being signed out.
    platform::set_secret_backend(std::make_shared<test::UnreadableSecrets>());
    EXPECT_EQ(outcome(), "error: read Harlix session token");
    EXPECT_TRUE(api.requests().empty());

    // The new memory store starts empty, so the token is written again; without it the sign-in
    // error would hide the connection failure tested next.
    platform::set_secret_backend(platform::make_memory_secret_backend());
    ASSERT_TRUE(config::write_secret("HARLIX_SESSION_TOKEN", "sess-1"));
    std::string closed_base = test::closed_base_url();
    Endpoints e = endpoints();
    e.api_base = closed_base;
    set_endpoints(e);
    EXPECT_EQ(outcome(), "error: Meshlo project list request failed");
}

}  // namespace
}  // namespace meshlo::project_sync
