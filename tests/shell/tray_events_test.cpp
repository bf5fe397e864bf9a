// The setup hook in this process with the real tray: "Settings" and "Check for updates"
// clicked over D-Bus reach the page as events, and the overlay stays hidden.
#include <gtest/gtest.h>

#include "framework/gtk/default_icon.hpp"
#include "shell/desktop_session.hpp"
#include "shell/page_harness.hpp"
#include "shell/setup_app.hpp"
#include "shell/status_notifier_host.hpp"

namespace meshlo::test {
namespace {

const char* listening_script = R"JS(window.received = [];
window.listening = 0;
for (const name of ["ui://open-settings", "ui://open-updates"])
  window.__MESHLO__.listen(name, (payload) => window.received.push([name, payload])).then(() => window.listening++);
)JS";

TEST(TrayEvents, SettingsAndUpdatesReachThePage) {
    PageHarness page{{
        {"/index.html", {"text/html; charset=utf-8", "<!doctype html><script src=\"/listen.js\"></script>"}},
        {"/listen.js", {"text/javascript; charset=utf-8", listening_script}},
    }};
    ASSERT_TRUE(page.wait_loaded());
    ASSERT_TRUE(spin_until([&] { return page.run("return window.listening;") == 2; }, 5s));

    StatusNotifierHost tray;
    GdkPixbuf* icon = framework::gtk::load_default_icon();
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(shell::setup_app(page.app(), icon));
    ASSERT_TRUE(tray.wait_for_item(10s));

    ASSERT_TRUE(tray.click("Settings"));
    ASSERT_TRUE(tray.click("Check for updates"));
    auto received = [&] { return page.run("return window.received;"); };
    EXPECT_TRUE(spin_until([&] { return received().size() == 2; }, 5s));
    EXPECT_EQ(received(), json::Value::parse(R"([["ui://open-settings",null],["ui://open-updates",null]])"));
    EXPECT_FALSE(page.window().is_visible());
}

}  // namespace
}  // namespace meshlo::test
