// The tray menu's items as the application's actions over org.freedesktop.Application, as a
// desktop entry with DBusActivatable sends them: to the running program, and to one the bus
// starts for the request.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/child.hpp"
#include "shell/desktop_session.hpp"

namespace meshlo::test {
namespace {

// The same id serves as the bus name, as the name of the service file and, with slashes for dots,
// as the object path in call_application.
const std::string app_id = "com.harlix.meshlo.v2";

// gdbus on the test's session bus, or on `address`; answers its exit code.
int call_application(const std::vector<std::string>& request, const std::string& address = {}) {
    std::vector<std::string> args = {"call"};
    if (address.empty())
        args.push_back("--session");
    else
        args.insert(args.end(), {"--address", address});
    // The method goes last because gdbus reads what follows it as the method's arguments, and the
    // request begins with the method name.
    args.insert(args.end(), {"--dest", app_id, "--object-path", "/com/harlix/meshlo/v2", "--method"});
    args.insert(args.end(), request.begin(), request.end());
    // On the activating bus the call is answered after the program has been started and has taken
    // the request, hence the long limit.
    auto out = platform::run_child("/usr/bin/gdbus", args, {.timeout = std::chrono::seconds(60)});
    // A call that could not be run gives -1, which no check for 0 takes for success.
    return out ? out->exit_code : -1;
}

// The one argument is the platform data, an empty dictionary in GVariant text form.
const std::vector<std::string> activate = {"org.freedesktop.Application.Activate", "{}"};
// ActivateAction takes the action's name, an array of parameters, empty here, and the platform
// data.
std::vector<std::string> action(const std::string& name) {
    return {"org.freedesktop.Application.ActivateAction", name, "[]", "{}"};
}

// Requests to a running program, each step starting from the state the one before left behind.
TEST(ApplicationActions, ReachTheRunningProgram) {
    WindowManager wm;
    DesktopProgram program;
    ASSERT_TRUE(program.wait_for_log("page loaded")) << program.log();
    ASSERT_FALSE(overlay_shown());

    struct Step {
        std::vector<std::string> request;
        bool shown;
    };
    // Activate acts as a toggle here: it hides what show-hide and settings have shown. The states
    // alternate, so a request without effect fails its step.
    const std::vector<Step> steps = {
        {action("show-hide"), true},         {activate, false}, {action("settings"), true}, {activate, false},
        {action("check-for-updates"), true},
    };
    for (const auto& step : steps) {
        // The second element is the action's name, or "{}" for activate.
        SCOPED_TRACE(step.request[1]);
        ASSERT_EQ(call_application(step.request), 0) << program.log();
        EXPECT_TRUE(eventually([&] { return overlay_shown() == step.shown; })) << program.log();
    }
    // Quit answers before the program ends.
    EXPECT_EQ(call_application(action("quit")), 0) << program.log();
    EXPECT_EQ(program.process().wait_exit(10s), 0) << program.log();
}

// A session bus of its own that starts the program for a request to its id, as the D-Bus
// service file of the package does.
class ActivatingBus {
public:
    // Writes the start script, the service file and the bus configuration before the daemon that
    // reads them is started. If the daemon does not come up the constructor throws, and the
    // members already made still end the daemon and remove the folder.
    explicit ActivatingBus(const TempHome& home) {
        ensure_private_session();
        auto services = folder_.path() / "services";
        std::filesystem::create_directories(services);
        // The bus starts the program, not the test, so the script itself sends the output to the
        // log file. With exec the program takes the place of the shell.
        std::ofstream(folder_.path() / "start")
            << "#!/bin/sh\nexec '" MESHLO_DESKTOP_BINARY "' >>'" << log_file().string() << "' 2>&1\n";
        std::filesystem::permissions(folder_.path() / "start", std::filesystem::perms::owner_all);
        std::ofstream(services / (app_id + ".service"))
            << "[D-BUS Service]\nName=" << app_id << "\nExec=" << (folder_.path() / "start").string() << "\n";
        std::ofstream(folder_.path() / "bus.conf")
            << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:path=)"
            << socket().string() << "</listen><servicedir>" << services.string() << R"(</servicedir>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>)";
        // A program started by the bus inherits the daemon's environment, so the test home, log
        // level and dead proxy are given to the daemon.
        auto env = home.env({{"MESHLO_LOG", "info"}, {"https_proxy", "http://127.0.0.1:9"}});
        daemon_ = std::make_unique<Spawned>(
            "dbus-daemon",
            std::vector<std::string>{"--nofork", "--config-file=" + (folder_.path() / "bus.conf").string()},
            "/dev/null", env);
        // The socket file appears once the daemon listens; a client that connects earlier would be
        // refused.
        if (!eventually([&] { return std::filesystem::exists(socket()); }, 10s))
            throw std::runtime_error("the activating bus did not start");
    }
    std::string address() const { return "unix:path=" + socket().string(); }
    std::string log() const {
        std::ifstream in(log_file());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Asks the bus itself who owns the name. A call addressed to the program would start it again.
    bool program_running() const {
        return call_bus("org.freedesktop.DBus.NameHasOwner").find("true") != std::string::npos;
    }

private:
    std::filesystem::path socket() const { return folder_.path() / "bus"; }
    std::filesystem::path log_file() const { return folder_.path() / "program.log"; }
    std::string call_bus(const std::string& method) const {
        auto out = platform::run_child(
            "/usr/bin/gdbus", {"call", "--address", address(), "--dest", "org.freedesktop.DBus", "--object-path",
                               "/org/freedesktop/DBus", "--method", method, app_id});
        return out ? out->out : "";
    }

    // Declared before the daemon and so destroyed after it: the daemon is ended while its socket
    // and service files still exist.
    TempDir folder_;
    std::unique_ptr<Spawned> daemon_;
};

// The request that starts the program is the start itself: it is not undone by a toggle.
TEST(ApplicationActions, ARequestThatStartsTheProgramEndsInTheStateItAsksFor) {
    struct Case {
        const char* name;
        std::vector<std::string> request;
        bool new_user;
        bool shown;
    };
    // With a finished setup the program starts hidden, and activate leaves it so, whereas
    // show-hide ends with the overlay shown. For a new user the overlay is shown in each case, as
    // a toggle on top of the start would hide it again.
    const std::vector<Case> cases = {
        {"activate, set up", activate, false, false},
        {"activate, new user", activate, true, true},
        {"show-hide, set up", action("show-hide"), false, true},
        {"show-hide, new user", action("show-hide"), true, true},
        {"settings, new user", action("settings"), true, true},
    };
    WindowManager wm;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made before the bus, so that the home outlives the program that runs in it.
        TempHome home;
        if (!c.new_user) {
            std::filesystem::create_directories(home.config() / "Harlix Meshlo V2");
            std::ofstream(home.config() / "Harlix Meshlo V2" / "settings.json") << onboarded_settings;
        }
        ActivatingBus bus(home);
        ASSERT_EQ(call_application(c.request, bus.address()), 0) << bus.log();
        // Both log lines must be there, in either order, before the overlay's state is judged; an
        // earlier look could see a state that is still changing.
        auto settled = [&] {
            auto log = bus.log();
            return log.find("page loaded") != std::string::npos && log.find("global shortcut") != std::string::npos;
        };
        ASSERT_TRUE(eventually(settled, 45s)) << bus.log();
        // The request was taken long before the page finished loading.
        EXPECT_TRUE(eventually([&] { return overlay_shown() == c.shown; })) << bus.log();

        // The program has to be gone before the next case, because overlay_shown looks for a
        // window title on the one screen they share.
        call_application(action("quit"), bus.address());
        EXPECT_TRUE(eventually([&] { return !bus.program_running(); })) << bus.log();
    }
}

}  // namespace
}  // namespace meshlo::test
