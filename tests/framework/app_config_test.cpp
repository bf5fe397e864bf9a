/*
 * Pins down the built-in app configuration: the content security policy, the single overlay window
 * and the updater section. The policy is checked first as a function of a host, then as served
 * from the current endpoints, which are shared by the whole process.
 */
#include "framework/core/app_config.hpp"

#include <gtest/gtest.h>

#include "app_data.hpp"
#include "base/endpoints.hpp"
#include "build_settings.hpp"
#include "framework/core/assets.hpp"

namespace meshlo::framework::core {
namespace {

TEST(AppConfigTest, PolicyIsSixDirectivesJoinedWithTheMakerHost) {
    std::string fonts =
        "https://" + std::string(build::font_stylesheet_host) + " https://" + std::string(build::font_file_host);
    // Compared as one string, so the order and spacing of the directives count too. The maker host
    // appears twice in connect-src, once for https and once for wss.
    std::string expected =
        "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
        "font-src 'self' " +
        fonts + "; connect-src 'self' ipc: https://api.maker.test https://" + std::string(build::zai_api_host) +
        " wss://api.maker.test";
    EXPECT_EQ(content_security_policy("api.maker.test"), expected);
}

class ServedPolicyTest : public testing::Test {
protected:
    // Endpoints outlive a test, so they are put back afterwards; the updater test below reads them
    // and must not see a changed copy.
    void SetUp() override { saved_ = endpoints(); }
    void TearDown() override { set_endpoints(saved_); }
    Endpoints saved_;
};

TEST_F(ServedPolicyTest, TakesTheMakerHostFromTheApiBase) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://api.maker.test", "api.maker.test"},
        {"https://api.maker.test/v2/", "api.maker.test"},
        {"http://127.0.0.1:8443", "127.0.0.1:8443"},
    };
    for (const auto& [base, host] : cases) {
        auto e = saved_;
        e.api_base = base;
        set_endpoints(e);
        EXPECT_EQ(served_security_policy(), content_security_policy(host)) << base;
    }
}

TEST(AppConfigTest, OverlayWindowIsTheHiddenFullScreenOverlay) {
    const auto* w = app_config().window("overlay");
    // Stops here when the window is missing, before the pointer is used.
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->title, "Harlix Meshlo");
    EXPECT_EQ(w->url, "index.html");
    EXPECT_FALSE(w->visible);
    EXPECT_TRUE(w->fullscreen && w->transparent && w->always_on_top && w->skip_taskbar);
    EXPECT_FALSE(w->decorations || w->shadow || w->resizable);
    EXPECT_TRUE(w->focus && w->closable);
    // A second window would need its own checks, so adding one fails here.
    EXPECT_EQ(app_config().windows.size(), 1u);
}

// The updater section and the endpoints the updater uses come from the same build settings.
TEST(AppConfigTest, UpdaterSectionAgreesWithTheBuiltInEndpoints) {
    ASSERT_EQ(app_config().updater.endpoints.size(), 1u);
    EXPECT_EQ(app_config().updater.endpoints[0], endpoints().updater_endpoint);
    EXPECT_EQ(app_config().updater.pubkey, build::updater_pubkey);
    EXPECT_EQ(app_config().version, build::version);
    EXPECT_EQ(app_config().package.version, build::version);
}

}  // namespace
}  // namespace meshlo::framework::core
