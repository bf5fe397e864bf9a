// The maker API health check against a real HTTP server on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ai_connection/api_health.hpp"
#include "base/endpoints.hpp"
#include "support/fake_server.hpp"

using namespace meshlo;
using namespace meshlo::ai_connection;
using namespace std::chrono_literals;

namespace {

// The endpoints are process-wide and are not put back afterwards, so each test calls this before
// its check. Plain HTTP is allowed because the fake server speaks nothing else.
void point_api_at(const std::string& base) {
    Endpoints e = endpoints();
    e.api_base = base;
    e.allow_http = true;
    set_endpoints(e);
}

// A port on 127.0.0.1 that nothing listens on.
int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port asks the system to pick a free one at bind; getsockname then reads which one
    // it was. The socket is never put into the listening state.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    // The port is stored in network byte order and has to be turned round before it goes into a
    // URL.
    return ntohs(addr.sin_port);
}

}  // namespace

// Any 2xx status makes the API reachable. For other statuses the flag is false even though the
// server did answer; the message and the status in `last_error` tell this from a server that
// cannot be reached.
TEST(ApiHealth, StatusRepliesBecomeTheRecord) {
    struct Case {
        const char* name;
        test::FakeReply reply;
        bool reachable;
        const char* last_error;  // null: left out
        const char* message;
    } cases[] = {
        {"200 with a body", test::FakeReply(200, R"({"ok":true})"), true, nullptr, "Harlix API is reachable."},
        {"204 without a body", test::FakeReply(204), true, nullptr, "Harlix API is reachable."},
        {"503", test::FakeReply(503, "down"), false, "HTTP 503 Service Unavailable",
         "Harlix API is reachable but did not return a healthy response."},
        {"404", test::FakeReply(404), false, "HTTP 404 Not Found",
         "Harlix API is reachable but did not return a healthy response."},
        {"unknown code", test::FakeReply(599), false, "HTTP 599 <unknown status code>",
         "Harlix API is reachable but did not return a healthy response."},
        {"body that never comes", test::FakeReply(200, "late", "text/plain").body_delayed(10s), true, nullptr,
         "Harlix API is reachable."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, so its route and address belong to that case alone.
        test::FakeServer api;
        api.on("GET", "/health", c.reply);
        point_api_at(api.base_url());

        auto started = std::chrono::steady_clock::now();
        auto status = check_harlix_api_connection();
        // The limit of 3 s lies below both the 10 s body delay of the last case and the 4 s
        // timeout of the check, so waiting for the body would fail here either way.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << "the body must not be waited for";

        EXPECT_EQ(status.reachable, c.reachable);
        EXPECT_EQ(status.baseUrl, api.base_url());
        EXPECT_EQ(status.healthUrl, api.base_url() + "/health");
        // Comparing with a null text is not possible, so null in the table stands for a field that
        // must be unset.
        if (c.last_error)
            EXPECT_EQ(status.lastError, c.last_error);
        else
            EXPECT_FALSE(status.lastError.has_value());
        EXPECT_EQ(status.userFacingMessage, c.message);
        EXPECT_EQ(status.nextAction, c.reachable ? "none" : "retry_api_check");
    }
}

// The exact text also shows that an unset `lastError` is left out of the JSON instead of being
// written as null.
TEST(ApiHealth, SendsOneBareGetWithoutCredentialsOrUserAgent) {
    test::FakeServer api;
    api.on("GET", "/health", test::FakeReply(204));
    point_api_at(api.base_url());
    auto status = check_harlix_api_connection();
    EXPECT_EQ(json::compact(json::encode(status)),
              R"({"reachable":true,"baseUrl":")" + api.base_url() + R"(","healthUrl":")" + api.base_url() +
                  R"(/health","userFacingMessage":"Harlix API is reachable.","nextAction":"none"})");

    auto requests = api.requests();
    // One request exactly, so the check neither repeats itself nor asks for a second address.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/health");
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[0].headers.at("accept"), "*/*");
    EXPECT_FALSE(requests[0].has_header("authorization"));
    EXPECT_FALSE(requests[0].has_header("user-agent"));
}

TEST(ApiHealth, ServerThatNeverAnswersTimesOutAfterFourSeconds) {
    test::FakeServer api;
    api.on("GET", "/health", test::FakeReply(200).delayed(20s));
    point_api_at(api.base_url());

    auto started = std::chrono::steady_clock::now();
    auto status = check_harlix_api_connection();
    auto took = std::chrono::steady_clock::now() - started;

    // The timeout is 4 s; 100 ms below it are allowed for timer tolerance, and the upper bound
    // stays well under the server's delay of 20 s.
    EXPECT_GE(took, 3900ms);
    EXPECT_LT(took, 8s);
    EXPECT_FALSE(status.reachable);
    EXPECT_EQ(status.userFacingMessage, "Harlix API is unreachable from this desktop session.");
    // The error names the address that was asked, not the reason, so a timeout is not mentioned.
    EXPECT_EQ(status.lastError, "error sending request for url (" + api.base_url() + "/health)");
    EXPECT_EQ(status.nextAction, "retry_api_check");
}

// A refused connection gives the same user message and next action as a timeout. Only the start of
// the error is compared, as the port differs from run to run.
TEST(ApiHealth, NoServerIsUnreachable) {
    point_api_at("http://127.0.0.1:" + std::to_string(closed_port()));
    auto status = check_harlix_api_connection();
    EXPECT_FALSE(status.reachable);
    EXPECT_EQ(status.userFacingMessage, "Harlix API is unreachable from this desktop session.");
    ASSERT_TRUE(status.lastError.has_value());
    EXPECT_TRUE(status.lastError->starts_with("error sending request for url (")) << *status.lastError;
    EXPECT_EQ(status.nextAction, "retry_api_check");
}
