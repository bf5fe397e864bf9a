// The setup hook in this process with the real tray: "Settings" and "Check for updates"
// clicked over D-Bus show the overlay and reach the page as events, also when the page
// subscribes only after the click (a program just started for the request).
#include <gtest/gtest.h>

#include "framework/gtk/default_icon.hpp"
#include "shell/desktop_session.hpp"
#include "shell/page_harness.hpp"
#include "shell/setup_app.hpp"
#include "shell/status_notifier_host.hpp"

namespace meshlo::test {
namespace {

const char* subscribe_script = R"JS(window.received = [];
window.listening = 0;
for (const name of ["ui://open-settings", "ui://open-updates"])
  window.__MESHLO__.listen(name, (payload) => window.received.push([name, payload])).then(() => window.listening++);
return true;
)JS";

TEST(TrayEvents, SettingsAndUpdatesShowTheOverlayAndReachThePage) {
    PageHarness page{{{"/index.html", {"text/html; charset=utf-8", "<!doctype html><p>page</p>"}}}};
    ASSERT_TRUE(page.wait_loaded());

    StatusNotifierHost tray;
    GdkPixbuf* icon = framework::gtk::load_default_icon();
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(shell::setup_app(page.app(), icon, shell::Start::normal));
    ASSERT_TRUE(tray.wait_for_item(10s));
    page.window().hide();

    ASSERT_TRUE(tray.click("Settings"));
    EXPECT_TRUE(spin_until([&] { return page.window().is_visible(); }, 10s));
    ASSERT_EQ(page.run(subscribe_script), true);
    ASSERT_TRUE(spin_until([&] { return page.run("return window.listening;") == 2; }, 5s));
    page.window().hide();
    ASSERT_TRUE(tray.click("Check for updates"));

    auto received = [&] { return page.run("return window.received;"); };
    EXPECT_TRUE(spin_until([&] { return received().size() == 2; }, 10s));
    EXPECT_EQ(received(), json::Value::parse(R"([["ui://open-settings",null],["ui://open-updates",null]])"));
    EXPECT_TRUE(page.window().is_visible());
}

}  // namespace
}  // namespace meshlo::test
