// Addresses, the session token and the message of a failed reply.
#include <gtest/gtest.h>

#include "base/endpoints.hpp"
#include "config/secrets.hpp"
#include "platform/secret_service.hpp"
#include "project_sync/maker_api.hpp"
#include "sync_fixture.hpp"

namespace meshlo::project_sync {
namespace {

// The path goes straight after "/api/v1" with no slash added, merged or decoded. Callers must
// bring their own leading slash: "meshlo" ends up as "v1meshlo".
TEST(MakerApi, AddressesAreJoinedAsPlainText) {
    Endpoints e = endpoints();
    e.api_base = "https://api.example.test";
    set_endpoints(e);
    EXPECT_EQ(harlix_api_url("/meshlo/projects"), "https://api.example.test/api/v1/meshlo/projects");
    EXPECT_EQ(harlix_api_url("meshlo"), "https://api.example.test/api/v1meshlo");
    EXPECT_EQ(harlix_api_url(""), "https://api.example.test/api/v1");
    EXPECT_EQ(harlix_api_url("//a%20"), "https://api.example.test/api/v1//a%20");
}

// Letters, digits and "-", ".", "_", "~" stay as they are; other bytes are percent-encoded, so
// "/", "?" and "#" in an id can't end the segment.
TEST(MakerApi, TheAppIdIsOneSegmentOfTheRoute) {
    EXPECT_EQ(source_pull_route("app_1-x.y~"), "/meshlo/projects/app_1-x.y~/source-pull");
    EXPECT_EQ(source_pull_route("a/b?c#d e%"), "/meshlo/projects/a%2Fb%3Fc%23d%20e%25/source-pull");
    // Dots pass through inside a longer id, but an id that is just "." or ".." is encoded, since a
    // bare ".." segment means the parent folder when a path is normalised.
    EXPECT_EQ(source_pull_route(".."), "/meshlo/projects/%2E%2E/source-pull");
    EXPECT_EQ(source_pull_route("."), "/meshlo/projects/%2E/source-pull");
    EXPECT_EQ(source_pull_route("\xC3\xA9\\"), "/meshlo/projects/%C3%A9%5C/source-pull");
}

TEST(MakerApi, ErrorMessageOfAFailedReply) {
    std::string long_body;
    for (int i = 0; i < 300; ++i) long_body += "a\xC3\xA9";  // 600 characters, 900 bytes
    std::string first_500;
    // 250 rounds of two characters make 500, or 750 bytes. A cut at 500 bytes would fall inside an
    // accented letter: 166 rounds are 498 bytes, then "a" and half of the next character.
    for (int i = 0; i < 250; ++i) first_500 += "a\xC3\xA9";
    struct Case {
        std::string body;
        std::optional<std::string> message;
    };
    // A blank body gives no message, while an empty "message" string gives an empty one. Only a
    // string "message" in a well-formed object is taken, untrimmed; otherwise the trimmed body
    // stands in. The nested arrays are 400 characters, below the cut.
    const Case cases[] = {
        {"", std::nullopt},
        {" \n\t\u3000", std::nullopt},
        {R"({"message":"Project not found"})", "Project not found"},
        {R"(  {"message":"  spaced  ","code":4} )", "  spaced  "},
        {R"({"message":""})", ""},
        {R"({"message":5})", R"({"message":5})"},
        {R"(["message"])", R"(["message"])"},
        {R"({"error":"x"})", R"({"error":"x"})"},
        {R"({"message":"a"} trailing)", R"({"message":"a"} trailing)"},
        {"  <html>busy</html>\n", "<html>busy</html>"},
        {long_body, first_500},
        {std::string(200, '[') + std::string(200, ']'), std::string(200, '[') + std::string(200, ']')},
    };
    for (const auto& c : cases) EXPECT_EQ(api_error_message(c.body), c.message) << c.body;
}

TEST(MakerApi, FailureMessagesReachThePageCutAndWithoutBidiControls) {
    const std::string rlo = "\u202E", ellipsis = "\u2026";
    // A hostile reply as a server sends it, once as JSON and once as a bare body.
    std::string huge = "evil" + rlo + std::string(10'000, 'm');
    // In the JSON case the control doesn't count towards the limit: 4 + 996 characters make 1000,
    // and the ellipsis comes on top.
    EXPECT_EQ(api_error_message(R"({"message":")" + huge + R"("})"), "evil" + std::string(996, 'm') + ellipsis);
    // Here it does count: 4 + 1 + 495 make 500, so 499 remain, with no ellipsis.
    EXPECT_EQ(api_error_message(huge), "evil" + std::string(495, 'm'));  // cut to 500, then the control dropped
}

TEST(MakerApi, ReplyTextFollowsTheCharset) {
    http::Response reply;
    reply.body = "caf\xE9 \xFF";
    reply.headers["content-type"] = "application/json; charset=ISO-8859-1";
    EXPECT_EQ(reply_text(reply), "caf\xC3\xA9 \xC3\xBF");
    reply.headers["content-type"] = "text/plain; charset=\"utf-8\"";
    // 0xE9 announces a longer UTF-8 sequence but a space follows, and 0xFF is never valid, so each
    // becomes one U+FFFD. The unknown charset below is read as UTF-8 too.
    EXPECT_EQ(reply_text(reply), "caf\xEF\xBF\xBD \xEF\xBF\xBD");
    reply.headers["content-type"] = "text/plain; charset=no-such-charset";
    EXPECT_EQ(reply_text(reply), "caf\xEF\xBF\xBD \xEF\xBF\xBD");
    reply.headers.erase("content-type");
    reply.body = "ok \xC3\xA9";
    EXPECT_EQ(reply_text(reply), "ok \xC3\xA9");
}

class SessionToken : public ::testing::Test {
protected:
    void SetUp() override { platform::set_secret_backend(platform::make_memory_secret_backend()); }
    void TearDown() override { platform::set_secret_backend(nullptr); }
};

TEST_F(SessionToken, IsTrimmedAndMustBeUsableInAHeader) {
    const char* sign_in = "Sign in to Harlix before syncing projects.";
    auto token = require_session_token();
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().message(), sign_in);

    struct Case {
        const char* stored;
        const char* token;  // null: refused
    };
    // Unicode spaces are trimmed as well as ASCII ones. A line break at the end is therefore
    // harmless, but one inside the token refuses it, as do other control characters except tab.
    const Case cases[] = {
        {" \t sess-1 \r\n", "sess-1"}, {"a b\tc", "a b\tc"},
        {"\u00A0tok\u2003", "tok"},    {"", nullptr},
        {" \n\u3000 ", nullptr},       {"sess\r\nX-Injected: 1", nullptr},
        {"sess\nrest", nullptr},       {"sess\x7F", nullptr},
        {"sess\x01", nullptr},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(config::write_secret("HARLIX_SESSION_TOKEN", c.stored));
        auto read = require_session_token();
        if (c.token) {
            ASSERT_TRUE(read) << c.stored;
            EXPECT_EQ(*read, c.token);
        } else {
            ASSERT_FALSE(read) << c.stored;
            EXPECT_EQ(read.error().message(), sign_in);
        }
    }
}

TEST_F(SessionToken, AFailedReadKeepsTheStoreErrorAsCause) {
    platform::set_secret_backend(std::make_shared<test::UnreadableSecrets>());
    auto token = require_session_token();
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().message(), "read Harlix session token");
    // Stops the test here on a null cause, which the next check would dereference.
    ASSERT_NE(token.error().cause(), nullptr);
    EXPECT_EQ(token.error().cause()->message(),
              "keyring read failed for HARLIX_SESSION_TOKEN: Couldn't access platform secure storage: locked");
}

}  // namespace
}  // namespace meshlo::project_sync
