// On sway, which paints black behind a full-screen window, the overlay is a floating window
// over the focused workspace (the output less sway's bar), on GTK's X11 backend (XWayland) and
// on its Wayland backend alike. A headless sway draws with pixman; grim reads what it shows.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/child.hpp"
#include "shell/desktop_session.hpp"
#include "support/temp_dir.hpp"

namespace meshlo::test {
namespace {

// It is also the program's bus name; show_hide() uses the matching object path, with the dots
// turned into slashes.
const std::string app_id = "com.harlix.meshlo.v2";
// The desktop's colour, which shows wherever nothing covers it.
constexpr unsigned char desktop_rgb[3] = {0x33, 0x66, 0xaa};

// One headless compositor with its config, sockets and logs in `dir_`. The client tools are
// pointed at the sockets found there, so wait_until_up() has to succeed before ask() or
// screenshot() can give results.
class Sway {
public:
    // args() also writes the config file, which therefore exists before sway starts. It needs
    // `dir_`, so that member must stay declared ahead of `process_`.
    Sway() : process_(command(), args(), dir_.path() / "sway.log", environment()) {}

    // The order matters: swaymsg needs the IPC socket, asking for the X display needs swaymsg, and
    // xhost needs that display. Output in the xhost file shows that the command has run.
    bool wait_until_up() {
        return eventually([&] { return !socket("wayland-").empty() && !socket("sway-ipc.").empty(); }, 20s) &&
               eventually([&] { return xwayland_display().has_value(); }, 20s) &&
               // XWayland runs as sway's user; let this one's clients in.
               swaymsg({"exec", "xhost +si:localuser:" + user_name() + " > " + (dir_.path() / "xhost").string()}) &&
               eventually([&] { return std::filesystem::file_size(dir_.path() / "xhost", error_) > 0; }, 10s);
    }
    std::string wayland_display() const { return socket("wayland-"); }
    std::string ipc_socket() const { return socket("sway-ipc."); }
    // The X display sway's own children get.
    std::optional<std::string> xwayland_display() {
        // Removing the old file keeps an earlier call's answer from being read as the new one.
        // swaymsg does not wait for the command it starts, so the file is polled.
        std::filesystem::remove(dir_.path() / "env", error_);
        if (!swaymsg({"exec", "env > " + (dir_.path() / "env").string()})) return std::nullopt;
        std::optional<std::string> display;
        eventually(
            [&] {
                std::ifstream in(dir_.path() / "env");
                // The prefix is 8 characters long: "DISPLAY=:0" gives ":0". "WAYLAND_DISPLAY="
                // does not match, as the test is on the start of the line.
                for (std::string line; std::getline(in, line);)
                    if (line.starts_with("DISPLAY=")) display = line.substr(8);
                return display.has_value();
            },
            3s);
        return display;
    }
    nlohmann::json ask(const std::string& type) {
        auto out = run({"swaymsg", "-r", "-t", type});
        // With exceptions off, malformed output gives a discarded value; a failed command gives
        // null.
        return out ? nlohmann::json::parse(*out, nullptr, false) : nlohmann::json();
    }
    // The desktop as grim reads it: width, height and RGB bytes.
    struct Picture {
        int width = 0, height = 0;
        std::string rgb;
    };
    Picture screenshot() {
        Picture picture;
        auto ppm = run({"grim", "-t", "ppm", "-"});
        if (!ppm) return picture;
        std::istringstream in(*ppm);
        std::string magic;
        int depth = 0;
        in >> magic >> picture.width >> picture.height >> depth;
        // Exactly one whitespace byte separates the header from the pixels. A formatted read would
        // also swallow pixel bytes that happen to equal whitespace, so the rest is taken through a
        // raw stream buffer iterator.
        in.get();
        // An unexpected format gives an empty picture, which share_showing_the_desktop() counts as
        // 0. A 1280x800 picture holds 3,072,000 bytes.
        if (magic != "P6" || depth != 255) return {};
        picture.rgb.assign(std::istreambuf_iterator<char>(in), {});
        return picture;
    }

private:
    static std::string user_name() {
        const passwd* user = getpwuid(getuid());
        return user ? user->pw_name : "root";
    }
    static bool as_root() { return geteuid() == 0; }
    // sway refuses to run as root: there it runs as nobody.
    std::string command() const { return as_root() ? "setpriv" : "sway"; }
    // As root, the directory is handed to the user and group that setpriv switches to, or sway
    // could not create its sockets in it. The ids in both places must agree.
    std::vector<std::string> args() {
        std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all);
        if (as_root() && ::chown(dir_.path().c_str(), 65534, 65534) != 0) throw std::runtime_error("cannot chown");
        std::ofstream(dir_.path() / "config") << "output * bg #3366aa solid_color\n"
                                                 "output HEADLESS-1 resolution 1280x800\n"
                                                 "xwayland enable\n"
                                                 "bar {\n  position top\n  tray_output none\n}\n";
        std::vector<std::string> sway = {"sway", "-c", (dir_.path() / "config").string()};
        // command() already names sway here, so the first element is dropped. As root the program
        // is setpriv, and the full sway command line follows its options.
        if (!as_root()) return {sway.begin() + 1, sway.end()};
        std::vector<std::string> wrapped = {"--reuid=65534", "--regid=65534", "--clear-groups"};
        wrapped.insert(wrapped.end(), sway.begin(), sway.end());
        return wrapped;
    }
    std::map<std::string, std::string> environment() const {
        // Pointing the runtime directory at `dir_` is what lets socket() find sway's sockets. The
        // blank display variables keep the values of the surrounding session from sway.
        return {{"XDG_RUNTIME_DIR", dir_.path().string()},
                {"HOME", dir_.path().string()},
                {"WLR_BACKENDS", "headless"},
                {"WLR_RENDERER", "pixman"},
                {"WLR_LIBINPUT_NO_DEVICES", "1"},
                {"DISPLAY", ""},
                {"WAYLAND_DISPLAY", ""}};
    }
    std::string socket(const std::string& prefix) const {
        // Wayland puts "wayland-1.lock" beside "wayland-1", so lock files are passed over. With
        // the error code overload, a directory that cannot be read gives an empty result instead
        // of an exception.
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path(), error_))
            if (auto name = entry.path().filename().string(); name.starts_with(prefix) && !name.ends_with(".lock"))
                return entry.path().string();
        return "";
    }
    bool swaymsg(std::vector<std::string> command) {
        command.insert(command.begin(), "swaymsg");
        return run(command).has_value();
    }
    std::optional<std::string> run(std::vector<std::string> command) {
        // The sockets are looked up for this one command, since they appear only some time after
        // sway starts. env takes the assignments first and runs what follows them.
        std::vector<std::string> env = {"WAYLAND_DISPLAY=" + wayland_display(), "SWAYSOCK=" + ipc_socket()};
        env.insert(env.end(), command.begin(), command.end());
        auto out = platform::run_child("/usr/bin/env", env, {.timeout = std::chrono::seconds(10)});
        // A command that could not be run and one that exits non-zero both become an empty
        // optional.
        if (!out || out->exit_code != 0) return std::nullopt;
        return out->out;
    }

    TempDir dir_;
    mutable std::error_code error_;
    Spawned process_;
};

// The overlay's container in sway's tree, while it is mapped.
std::optional<nlohmann::json> overlay_container(const nlohmann::json& node) {
    // A depth-first search through tiled and floating children. A hidden window does not match,
    // which is how the test sees that the overlay went away.
    if (node.value("name", "") == "Harlix Meshlo" && node.value("visible", false)) return node;
    for (const char* children : {"nodes", "floating_nodes"})
        for (const auto& child : node.value(children, nlohmann::json::array()))
            if (auto found = overlay_container(child)) return found;
    return std::nullopt;
}

nlohmann::json focused_workspace(const nlohmann::json& workspaces) {
    for (const auto& workspace : workspaces)
        if (workspace.value("focused", false)) return workspace;
    return {};
}

double share_showing_the_desktop(const Sway::Picture& picture) {
    std::size_t pixels = picture.rgb.size() / 3, desktop = 0;
    // The casts matter where char is signed: 0xaa would read as -86 and not equal 170. Matching is
    // exact, so a desktop pixel blended with the overlay does not count.
    for (std::size_t i = 0; i < pixels; ++i)
        desktop += static_cast<unsigned char>(picture.rgb[3 * i]) == desktop_rgb[0] &&
                   static_cast<unsigned char>(picture.rgb[3 * i + 1]) == desktop_rgb[1] &&
                   static_cast<unsigned char>(picture.rgb[3 * i + 2]) == desktop_rgb[2];
    // An empty picture counts as 0, which also avoids dividing by zero. At 1280x800 the test's
    // limit of 0.05 is 51,200 pixels.
    return pixels ? static_cast<double>(desktop) / static_cast<double>(pixels) : 0;
}

void show_hide() {
    run_tool("gdbus", {"call", "--session", "--dest", app_id, "--object-path", "/com/harlix/meshlo/v2", "--method",
                       "org.freedesktop.Application.ActivateAction", "show-hide", "[]", "{}"});
}

TEST(SwayDisplay, TheOverlayFloatsOverTheWorkspaceWithTheDesktopShowingThrough) {
    for (const std::string backend : {"x11", "wayland"}) {
        SCOPED_TRACE(backend);
        Sway sway;
        ASSERT_TRUE(sway.wait_until_up()) << "sway did not start";
        // For "wayland" DISPLAY is blank; for "x11" GDK_BACKEND selects XWayland although the
        // Wayland socket is also passed.
        DesktopProgram program({{"DISPLAY", backend == "x11" ? sway.xwayland_display().value_or("") : ""},
                                {"XAUTHORITY", ""},
                                {"GDK_BACKEND", backend},
                                {"WAYLAND_DISPLAY", sway.wayland_display()},
                                {"SWAYSOCK", sway.ipc_socket()}});
        ASSERT_TRUE(program.wait_for_log("page loaded", 45s)) << program.log();

        // Without a shortcut on sway the overlay shows at start; hidden and shown again, it is
        // laid over the workspace each time.
        for (bool toggled : {false, true}) {
            SCOPED_TRACE(toggled ? "shown again" : "first show");
            if (toggled) {
                show_hide();
                // The overlay must be gone before the second toggle, or the checks below could
                // match the window from the first show.
                ASSERT_TRUE(spin_until([&] { return !overlay_container(sway.ask("get_tree")); }, 10s));
                show_hide();
            }
            std::optional<nlohmann::json> overlay;
            auto workspace = focused_workspace(sway.ask("get_workspaces"));
            // The output is 800 high, so a smaller workspace proves that the bar takes room. A
            // missing height falls back to 800 and fails too.
            ASSERT_LT(workspace["rect"].value("height", 800), 800) << "the bar holds no room";
            // The window may be mapped before it has its final size, so the tree is read until the
            // heights agree. The last container read is the one checked below.
            ASSERT_TRUE(spin_until(
                [&] {
                    overlay = overlay_container(sway.ask("get_tree"));
                    return overlay && (*overlay)["window_rect"].value("height", 0) == workspace["rect"]["height"];
                },
                15s))
                << (overlay ? overlay->dump() : "no overlay") << "\n"
                << program.log();
            EXPECT_EQ((*overlay)["type"], "floating_con");
            EXPECT_EQ((*overlay)["fullscreen_mode"], 0);
            EXPECT_EQ((*overlay)["window_rect"]["width"], workspace["rect"]["width"]);
            // The bar is at the top, so equal y values show that the overlay starts below it.
            EXPECT_EQ((*overlay)["rect"]["y"], workspace["rect"]["y"]);
            // Where the page leaves the desktop uncovered, the desktop shows, not black.
            EXPECT_TRUE(spin_until([&] { return share_showing_the_desktop(sway.screenshot()) > 0.05; }, 10s));
        }
        EXPECT_TRUE(program.process().running()) << program.log();
    }
}

}  // namespace
}  // namespace meshlo::test
