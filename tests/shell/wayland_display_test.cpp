// Without an X display the desktop program runs on GTK's Wayland backend (here a headless
// weston), with Super+H bound through the desktop portal (a stand-in on the private bus).
#include <gtest/gtest.h>

#include "shell/desktop_session.hpp"
#include "shell/portal_stand_in.hpp"

namespace meshlo::test {
namespace {

TEST(WaylandDisplay, WithoutAnXDisplayTheProgramRunsOnWaylandWithThePortalShortcut) {
    TempHome session;
    const std::string run = session.runtime_dir().string();
    Spawned compositor(
        "weston",
        {"--backend=headless-backend.so", "--socket=meshlo-wayland", "--width=1280", "--height=800", "--idle-time=0"},
        session.dir() / "weston.log", {{"XDG_RUNTIME_DIR", run}});
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(run + "/meshlo-wayland"); }, 20s))
        << "weston did not start";
    PortalStandIn portal;
    // GDK_BACKEND "*": the backends in the program's own order (the test session asks for X11).
    DesktopProgram program(
        {{"DISPLAY", ""}, {"GDK_BACKEND", "*"}, {"WAYLAND_DISPLAY", "meshlo-wayland"}, {"XDG_RUNTIME_DIR", run}});
    auto logged = [&](const std::string& text) {
        return spin_until([&] { return program.log().find(text) != std::string::npos; }, 45s);
    };
    ASSERT_TRUE(logged("page loaded")) << program.log();
    ASSERT_TRUE(logged("global shortcut registered")) << program.log();
    EXPECT_EQ(portal.preferred_trigger(), "LOGO+h");
    EXPECT_EQ(program.log().find("again to show the overlay"), std::string::npos) << program.log();
    EXPECT_TRUE(program.process().running()) << program.log();
}

}  // namespace
}  // namespace meshlo::test
