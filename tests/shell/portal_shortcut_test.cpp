// On a Wayland session the desktop program binds Super+H through the desktop portal (here a
// stand-in on the private bus) instead of grabbing it on X11, and toggles the overlay on each
// activation; where the portal binds nothing, the overlay shows at start.
#include <gtest/gtest.h>

#include "shell/desktop_session.hpp"
#include "shell/portal_stand_in.hpp"
#include "shell/shortcut_holder.hpp"

namespace meshlo::test {
namespace {

const std::map<std::string, std::string> wayland_session = {{"XDG_SESSION_TYPE", "wayland"}};

// Waits with this thread's main context running, so the stand-in portal answers meanwhile.
bool log_shows(DesktopProgram& program, const std::string& text, std::chrono::milliseconds timeout = 45s) {
    return spin_until([&] { return program.log().find(text) != std::string::npos; }, timeout);
}

TEST(PortalShortcut, OnAWaylandSessionSuperHIsBoundThroughThePortalAndEachActivationToggles) {
    WindowManager wm;
    PortalStandIn portal;
    DesktopProgram program(wayland_session);
    ASSERT_TRUE(portal.wait_for_binding(45s)) << program.log();
    EXPECT_EQ(portal.registered_app_id(), "com.harlix.meshlo.v2");
    EXPECT_EQ(portal.preferred_trigger(), "LOGO+h");
    EXPECT_FALSE(portal.description().empty());
    ASSERT_TRUE(log_shows(program, "global shortcut registered")) << program.log();
    EXPECT_NE(program.log().find("bound through the desktop portal: Meta+H"), std::string::npos) << program.log();
    // No X11 grab of its own: another client can still take the keys.
    ShortcutHolder holder;

    ASSERT_TRUE(log_shows(program, "page loaded")) << program.log();
    EXPECT_FALSE(overlay_shown());
    portal.press();
    EXPECT_TRUE(spin_until(overlay_shown, 10s)) << program.log();
    portal.press();
    EXPECT_TRUE(spin_until([] { return !overlay_shown(); }, 10s)) << program.log();
    EXPECT_EQ(program.log().find("again to show the overlay"), std::string::npos);
}

TEST(PortalShortcut, WithoutABoundShortcutTheOverlayShowsAtStart) {
    struct Case {
        const char* name;
        std::optional<PortalAnswer> answer;  // none: no portal on the bus
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"declined", PortalAnswer::cancelled, "the desktop did not bind the shortcut (portal response 1)"},
        {"no keys", PortalAnswer::binds_no_keys, "the desktop bound no keys to the shortcut"},
        {"no portal", std::nullopt, "the desktop portal offers no global shortcuts: "},
    };
    WindowManager wm;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<PortalStandIn> portal;
        if (c.answer) portal.emplace(*c.answer);
        DesktopProgram program(wayland_session);
        ASSERT_TRUE(log_shows(program, "again to show the overlay")) << program.log();
        EXPECT_NE(program.log().find("global hotkey unavailable; continuing without default shortcut: " + c.reason),
                  std::string::npos)
            << program.log();
        EXPECT_TRUE(spin_until(overlay_shown, 10s)) << program.log();
    }
}

}  // namespace
}  // namespace meshlo::test
