// Installing the desktop program as a user does: into a prefix of one's own with CMake, and
// from the DEB package with dpkg; Debian's checkers accept the package, the session bus and
// the desktop entry start the installed program, and it shows the page.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "base/text.hpp"
#include "platform/child.hpp"
#include "shell/desktop_session.hpp"

namespace meshlo::test {
namespace {

namespace fs = std::filesystem;

const std::string package_name = "harlix-meshlo-v2";

struct Ran {
    int code = -1;
    std::string output;
};

Ran run(const std::string& program, const std::vector<std::string>& args, std::chrono::seconds timeout = 60s) {
    auto out = platform::run_child(program, args, platform::ChildOptions{.timeout = timeout});
    if (!out) return {-1, out.error().message()};
    return {out->exit_code, out->out + out->err};
}

std::string entry_path(const fs::path& prefix) {
    return (prefix / "share/applications/com.harlix.meshlo.v2.desktop").string();
}

std::string desktop_entry_value(const fs::path& file, const std::string& key) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    return {};
}

// Every icon of the theme folder has the size its folder names.
void expect_icons(const fs::path& prefix) {
    const fs::path theme = prefix / "share/icons/hicolor";
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        const fs::path icon = theme / folder / "apps/com.harlix.meshlo.v2.png";
        int width = 0, height = 0;
        EXPECT_NE(gdk_pixbuf_get_file_info(icon.c_str(), &width, &height), nullptr) << icon;
        EXPECT_EQ(width, size) << icon;
        EXPECT_EQ(height, size) << icon;
    }
    EXPECT_NE(gdk_pixbuf_get_file_info((theme / "scalable/apps/com.harlix.meshlo.v2.svg").c_str(), nullptr, nullptr),
              nullptr);
}

// An Exec line of `group`: the value unescaped, then split like a shell.
std::vector<std::string> exec_argv(GKeyFile* entry, const char* group) {
    gchar* exec = g_key_file_get_string(entry, group, "Exec", nullptr);
    gchar** argv = nullptr;
    std::vector<std::string> words;
    if (exec && g_shell_parse_argv(exec, nullptr, &argv, nullptr))
        for (gchar** w = argv; *w; ++w) words.emplace_back(*w);
    g_strfreev(argv);
    g_free(exec);
    return words;
}

// Each action's Exec line, as the installed entry writes it, run as a launcher that does not
// activate over D-Bus runs it: it reaches the running program, which does that action and
// answers (Quit too, before it ends).
void expect_action_exec_lines_reach_the_running_program(GKeyFile* entry) {
    WindowManager wm;
    DesktopProgram program;
    ASSERT_TRUE(program.wait_for_log("page loaded")) << program.log();
    ASSERT_FALSE(overlay_shown());
    const std::vector<std::pair<std::string, bool>> steps = {
        {"show-hide", true},  {"show-hide", false},        {"settings", true},
        {"show-hide", false}, {"check-for-updates", true},
    };
    auto run_action = [&](const std::string& id) {
        auto argv = exec_argv(entry, ("Desktop Action " + id).c_str());
        if (argv.empty()) return Ran{-1, "no Exec line"};
        // As a launcher runs it: the program is looked up on PATH.
        return run("/usr/bin/env", argv);
    };
    for (const auto& [id, shown] : steps) {
        SCOPED_TRACE(id);
        auto ran = run_action(id);
        EXPECT_EQ(ran.code, 0) << ran.output;
        EXPECT_TRUE(eventually([&, shown = shown] { return overlay_shown() == shown; })) << program.log();
    }
    auto quit = run_action("quit");
    EXPECT_EQ(quit.code, 0) << "Quit ended the program before it answered: " << quit.output;
    EXPECT_EQ(program.process().wait_exit(10s), 0) << program.log();
}

// The menu entry as GLib reads it for a desktop, with the tray menu's items as actions whose
// Exec lines ask the running program for them.
void expect_entry_as_desktops_read_it(const fs::path& prefix) {
    const std::string program = (prefix / "bin/harlix-meshlo").string();
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry_path(prefix).c_str());
    ASSERT_NE(info, nullptr) << entry_path(prefix);
    EXPECT_TRUE(g_desktop_app_info_get_boolean(info, "DBusActivatable"));
    EXPECT_TRUE(g_desktop_app_info_get_boolean(info, "X-GNOME-SingleWindow")) << "GNOME would offer New Window";
    GKeyFile* entry = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(entry, entry_path(prefix).c_str(), G_KEY_FILE_NONE, nullptr));
    EXPECT_EQ(exec_argv(entry, "Desktop Entry"), std::vector<std::string>{program});
    std::vector<std::pair<std::string, std::string>> actions;
    for (auto* id = g_desktop_app_info_list_actions(info); *id; ++id) {
        gchar* name = g_desktop_app_info_get_action_name(info, *id);
        actions.emplace_back(*id, name);
        g_free(name);
    }
    const std::vector<std::pair<std::string, std::string>> tray_menu = {{"show-hide", "Show / Hide"},
                                                                        {"settings", "Settings"},
                                                                        {"check-for-updates", "Check for updates"},
                                                                        {"quit", "Quit"}};
    EXPECT_EQ(actions, tray_menu);
    expect_action_exec_lines_reach_the_running_program(entry);
    g_key_file_free(entry);
    g_object_unref(info);
}

// The menu entry, the D-Bus service, the icons and the AppStream record under `prefix`, checked
// by the tools a desktop and a software centre use.
void expect_menu_files(const fs::path& prefix) {
    const fs::path metainfo = prefix / "share/metainfo/com.harlix.meshlo.v2.metainfo.xml";
    expect_icons(prefix);
    expect_entry_as_desktops_read_it(prefix);
    const std::vector<std::pair<std::string, std::vector<std::string>>> checks = {
        {"/usr/bin/desktop-file-validate", {entry_path(prefix)}},
        {"/usr/bin/appstreamcli", {"validate", "--no-net", metainfo.string()}},
    };
    for (const auto& [tool, args] : checks) {
        auto result = run(tool, args);
        EXPECT_EQ(result.code, 0) << tool << ": " << result.output;
    }
}

// A session bus of its own, as a desktop's, that starts the services of `services` on demand,
// each with `env` added to this process's environment.
class ActivatingBus {
public:
    ActivatingBus(const fs::path& services, const std::map<std::string, std::string>& env)
        : config_(write_config(folder_.path(), services)),
          daemon_("dbus-daemon", {"--nofork", "--config-file=" + config_.string()}, folder_.path() / "bus.log",
                  with_address(env)) {
        if (!eventually([this] { return fs::exists(folder_.path() / "bus"); }))
            throw std::runtime_error("the activating bus did not start: " + log());
    }
    std::string address() const { return "unix:path=" + (folder_.path() / "bus").string(); }
    std::string log() const {
        std::ifstream in(folder_.path() / "bus.log");
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // gdbus's answer to a call on the bus itself.
    Ran call(const std::string& method, const std::vector<std::string>& args) const {
        std::vector<std::string> call = {"call",
                                         "--address",
                                         address(),
                                         "--dest",
                                         "org.freedesktop.DBus",
                                         "--object-path",
                                         "/org/freedesktop/DBus",
                                         "--method",
                                         "org.freedesktop.DBus." + method};
        call.insert(call.end(), args.begin(), args.end());
        return run("/usr/bin/gdbus", call, 30s);
    }

private:
    static fs::path write_config(const fs::path& folder, const fs::path& services) {
        const fs::path config = folder / "bus.conf";
        std::ofstream(config)
            << "<busconfig><type>session</type><listen>unix:path=" << (folder / "bus").string()
            << "</listen><servicedir>" << services.string()
            << "</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        return config;
    }
    std::map<std::string, std::string> with_address(std::map<std::string, std::string> env) const {
        env["DBUS_SESSION_BUS_ADDRESS"] = address();
        return env;
    }

    TempDir folder_;
    fs::path config_;
    Spawned daemon_;
};

// A process this test did not start, killed when the object goes unless it ended before.
struct Stray {
    int pid = 0;
    bool gone() const { return pid <= 0 || !fs::exists("/proc/" + std::to_string(pid)); }
    ~Stray() {
        if (!gone()) ::kill(pid, SIGKILL);
    }
};

// The program the D-Bus service names is the installed one, and starts and claims its name
// when the bus is asked for it (as a desktop does for DBusActivatable entries).
void expect_started_by_the_bus(const fs::path& prefix) {
    TempHome home;
    ensure_private_session();
    ActivatingBus bus(prefix / "share/dbus-1/services", home.env({{"MESHLO_LOG", "info"},
                                                                  {"https_proxy", "http://127.0.0.1:9"},
                                                                  {"HTTPS_PROXY", "http://127.0.0.1:9"}}));
    auto started = bus.call("StartServiceByName", {"com.harlix.meshlo.v2", "0"});
    EXPECT_EQ(text::trimmed(started.output), "(uint32 1,)") << started.output << bus.log();
    auto owner = bus.call("GetConnectionUnixProcessID", {"com.harlix.meshlo.v2"});
    Stray program;
    ASSERT_EQ(std::sscanf(owner.output.c_str(), "(uint32 %d,)", &program.pid), 1) << owner.output << bus.log();
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(program.pid) + "/exe"), prefix / "bin/harlix-meshlo");
    ::kill(program.pid, SIGTERM);
    EXPECT_TRUE(eventually([&] { return program.gone(); })) << bus.log();
}

TEST(Install, IntoAPrefixOfItsOwnWithProgramMenuEntryIconAndMetainfo) {
    TempDir root;
    // Exec lines quote such a path, and the files' own escapes come on top.
    const fs::path prefix = root.path() / "my apps $HOME";
    auto installed = run(MESHLO_CMAKE_COMMAND, {"--install", build_dir().string(), "--prefix", prefix.string()});
    ASSERT_EQ(installed.code, 0) << installed.output;

    EXPECT_EQ(::access((prefix / "bin/harlix-meshlo").c_str(), X_OK), 0);
    expect_menu_files(prefix);
    expect_started_by_the_bus(prefix);
    // Nothing lands outside the prefix, so no root is needed.
    std::ifstream manifest(build_dir() / "install_manifest.txt");
    std::string line;
    bool any = false;
    while (std::getline(manifest, line)) {
        any = true;
        EXPECT_TRUE(line.starts_with(prefix.string() + "/")) << line;
    }
    EXPECT_TRUE(any) << "no install manifest";
}

bool package_installed() {
    return run("/usr/bin/dpkg-query", {"-W", "-f=${Status}", package_name}).output.starts_with("install ok installed");
}

// dpkg with the machine's own data and settings folders: the packages' scripts and triggers
// update the machine's menus and caches, which the tests' own desktop folders do not hold.
Ran run_dpkg(std::vector<std::string> args) {
    args.insert(args.begin(), {"-u", "XDG_DATA_DIRS", "-u", "XDG_CONFIG_DIRS", "/usr/bin/dpkg"});
    return run("/usr/bin/env", args, 120s);
}

// A package installed for one test, removed again when the object goes, also on failure.
class InstalledPackage {
public:
    explicit InstalledPackage(const fs::path& deb) : installed_(run_dpkg({"-i", deb.string()})) {}
    ~InstalledPackage() {
        if (package_installed()) remove();
    }
    const Ran& install_result() const { return installed_; }
    Ran remove() { return run_dpkg({"-r", package_name}); }

private:
    Ran installed_;
};

// Debian's package checker finds no error or warning and the program built with Debian's
// hardening, and a software centre's catalog builder accepts the component with its icon.
void expect_debian_tools_accept(const fs::path& deb, const fs::path& work) {
    // Missing hardening shows only as information. Sanitized builds go without it.
    auto lint = run("/usr/bin/lintian", {"--fail-on", "error,warning", "--display-info", deb.string()}, 300s);
    EXPECT_EQ(lint.code, 0) << lint.output;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_EQ(lint.output.find("hardening-"), std::string::npos) << lint.output;
#endif

    const fs::path tree = work / "tree", catalog = work / "catalog";
    auto unpacked = run("/usr/bin/dpkg-deb", {"-x", deb.string(), tree.string()});
    ASSERT_EQ(unpacked.code, 0) << unpacked.output;
    auto composed = run(
        "/usr/bin/appstreamcli",
        {"compose", "--no-net", "--origin=meshlo", "--prefix=/usr", "--result-root=" + catalog.string(), tree.string()},
        120s);
    EXPECT_EQ(composed.code, 0) << composed.output;
    EXPECT_TRUE(fs::exists(catalog / "usr/share/swcatalog/icons/meshlo/128x128/com.harlix.meshlo.v2.png"))
        << composed.output;
}

// The window's WM_CLASS class, which StartupWMClass must name.
std::string window_class(const std::string& window) {
    std::string wm_class = run_tool("xprop", {"-id", window, "WM_CLASS"});
    auto last = wm_class.rfind(", \"");
    if (last == std::string::npos || !wm_class.ends_with('"')) return wm_class;
    return wm_class.substr(last + 3, wm_class.size() - last - 4);
}

TEST(Package, PassesLintianAndComposeInstallsStartsAndIsRemoved) {
    TempDir out;
    auto built =
        run(MESHLO_CPACK_COMMAND,
            {"-G", "DEB", "--config", (build_dir() / "CPackConfig.cmake").string(), "-B", out.path().string()}, 300s);
    ASSERT_EQ(built.code, 0) << built.output;
    fs::path deb = out.path() / (package_name + "_2.0.0_amd64.deb");
    ASSERT_TRUE(fs::exists(deb)) << built.output;
    EXPECT_NE(run("/usr/bin/dpkg-deb", {"--field", deb.string(), "Depends"}).output.find("libwebkit2gtk-4.1-0"),
              std::string::npos)
        << "the package does not depend on the libraries the program links";
    expect_debian_tools_accept(deb, out.path());

    if (::geteuid() != 0) GTEST_SKIP() << "installing a package needs root";
    if (package_installed()) GTEST_SKIP() << package_name << " is installed on this machine already; left alone";
    InstalledPackage package(deb);
    ASSERT_EQ(package.install_result().code, 0) << package.install_result().output;
    expect_menu_files("/usr");
    {
        WindowManager wm;
        std::string program = desktop_entry_value(entry_path("/usr"), "Exec");
        DesktopProgram first({}, program);
        ASSERT_TRUE(first.wait_for_log("page loaded")) << first.log();
        DesktopProgram again({}, program);
        EXPECT_EQ(again.process().wait_exit(15s), 0) << again.log();
        ASSERT_TRUE(eventually(overlay_shown)) << first.log();
        EXPECT_EQ(window_class(*visible_overlay()), desktop_entry_value(entry_path("/usr"), "StartupWMClass"));
    }

    auto removed = package.remove();
    EXPECT_EQ(removed.code, 0) << removed.output;
    EXPECT_FALSE(fs::exists("/usr/bin/harlix-meshlo"));
    EXPECT_FALSE(package_installed());
}

}  // namespace
}  // namespace meshlo::test
