// Without an X display the desktop program runs on GTK's Wayland backend (here a headless
// weston, whose panel is 32 pixels high), with Super+H bound through the desktop portal (a stand-in on the private bus). What
// weston shows is read from its own scene graph (weston --debug, weston-debug scene-graph).
#include <gtest/gtest.h>

#include "platform/child.hpp"
#include "shell/desktop_session.hpp"
#include "shell/portal_stand_in.hpp"

namespace meshlo::test {
namespace {

const std::string app_id = "com.harlix.meshlo.v2";

class Weston {
public:
    Weston()
        : run_(session_.runtime_dir().string()),
          process_("weston",
                   {"--backend=headless-backend.so", "--socket=meshlo-wayland", "--width=1280", "--height=800",
                    "--idle-time=0", "--debug"},
                   session_.dir() / "weston.log", {{"XDG_RUNTIME_DIR", run_}}) {}
    bool wait_until_up() {
        return eventually([&] { return std::filesystem::exists(run_ + "/meshlo-wayland"); }, 20s);
    }
    const std::string& runtime_dir() const { return run_; }
    // The compositor's views, as weston describes them.
    std::string scene_graph() const {
        auto out = platform::run_child(
            "/usr/bin/env",
            {"XDG_RUNTIME_DIR=" + run_, "WAYLAND_DISPLAY=meshlo-wayland", "weston-debug", "scene-graph"},
            {.timeout = std::chrono::seconds(5)});
        return out ? out->out : "";
    }
    // The overlay's top-level view (named by the desktop entry's id), while it is mapped.
    std::optional<std::string> overlay_view() const {
        auto graph = scene_graph();
        auto at = graph.find(" of " + app_id + ",");
        if (at == std::string::npos) return std::nullopt;
        auto end = graph.find("\n\n", at);
        return graph.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }

private:
    TempHome session_;
    std::string run_;
    Spawned process_;
};

void call_application(const std::vector<std::string>& request) {
    std::vector<std::string> args = {"call",    "--session", "--dest", app_id, "--object-path", "/com/harlix/meshlo/v2",
                                     "--method"};
    args.insert(args.end(), request.begin(), request.end());
    run_tool("gdbus", args);
}

TEST(WaylandDisplay, WithoutAnXDisplayTheProgramRunsOnWaylandAndShowsHidesAndToggles) {
    Weston weston;
    ASSERT_TRUE(weston.wait_until_up()) << "weston did not start";
    PortalStandIn portal;
    // GDK_BACKEND "*": the backends in the program's own order (the test session asks for X11).
    DesktopProgram program({{"DISPLAY", ""},
                            {"GDK_BACKEND", "*"},
                            {"WAYLAND_DISPLAY", "meshlo-wayland"},
                            {"XDG_RUNTIME_DIR", weston.runtime_dir()}});
    auto logged = [&](const std::string& text) {
        return spin_until([&] { return program.log().find(text) != std::string::npos; }, 45s);
    };
    ASSERT_TRUE(logged("page loaded")) << program.log();
    ASSERT_TRUE(logged("global shortcut registered")) << program.log();
    EXPECT_EQ(portal.preferred_trigger(), "LOGO+h");
    EXPECT_EQ(program.log().find("again to show the overlay"), std::string::npos) << program.log();
    EXPECT_FALSE(weston.overlay_view()) << weston.scene_graph();

    auto shown = [&](bool expected) {
        return spin_until([&] { return weston.overlay_view().has_value() == expected; }, 10s);
    };
    call_application({"org.freedesktop.Application.ActivateAction", "show-hide", "[]", "{}"});
    ASSERT_TRUE(shown(true)) << weston.scene_graph() << program.log();
    // Weston paints black behind a full-screen window: the overlay is a maximized one over the
    // area below weston's panel, with weston's background behind it.
    EXPECT_TRUE(spin_until(
        [&] {
            auto view = weston.overlay_view();
            return view && view->find("position: (0, 32) -> (1280, 800)") != std::string::npos;
        },
        10s))
        << weston.scene_graph();
    EXPECT_EQ(weston.scene_graph().find("black background surface"), std::string::npos) << weston.scene_graph();
    call_application({"org.freedesktop.Application.Activate", "{}"});
    EXPECT_TRUE(shown(false)) << weston.scene_graph();
    portal.press();
    EXPECT_TRUE(shown(true)) << weston.scene_graph();
    portal.press();
    EXPECT_TRUE(shown(false)) << weston.scene_graph();
    EXPECT_TRUE(program.process().running()) << program.log();
}

}  // namespace
}  // namespace meshlo::test
