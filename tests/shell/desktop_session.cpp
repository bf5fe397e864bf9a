/*
 * Gives the shell tests a desktop of their own and the means to start programs on it and watch
 * them. The first call that needs the session starts an X server, a message bus and a keyring and
 * puts their addresses into this process's environment, where later children find them; they live
 * until the process exits. Helper programs and the tested program run as children in process
 * groups of their own, which are ended with their owner. What happens on the screen is seen
 * through command-line tools, and waiting is done by polling, either with plain sleeps or while
 * running the GLib main loop.
 */
#include "shell/desktop_session.hpp"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <glib.h>

#include "base/text.hpp"
#include "platform/child.hpp"
#include "support/spawn.hpp"
#include "support/temp_dir.hpp"
#include "support/test_desktop.hpp"

namespace meshlo::test {

namespace {

// Read once, when the session starts its X server; a later change has no effect on the running
// screen.
std::string& screen_size() {
    static std::string size = "1280x800x24";
    return size;
}

struct PrivateSession {
    Announced xvfb;
    Announced bus;
    // Secret reads go to an unlocked keyring of the session's own (sockets and keyrings in a
    // folder of its own): the session's bus starts no keyring of the machine on demand.
    std::unique_ptr<TempDir> keyring_folder;
    Announced keyring;
    // This process's shared connection to the bus, which by default ends the process (SIGTERM)
    // once the bus goes; at exit the bus goes first, while the secret store's thread holds it.
    GDBusConnection* shared_bus = nullptr;
    // The order matters: the machine's session variables go first, then each daemon is started and
    // its address is set before the next one needs it.
    PrivateSession() {
        for (const auto& name : desktop_session_variables) ::unsetenv(name.c_str());
        for (const auto& [name, value] : test_desktop_env()) ::setenv(name.c_str(), value.c_str(), 1);
        // Each in a process group of its own, so that an interrupt of the test run reaches
        // them only through this session's end.
        const SpawnOptions daemon{.own_process_group = true};
        // The server picks a free display and writes its number to descriptor 3, from where it is
        // read as the announced line. The line "5" becomes the display ":5".
        xvfb = start_announced("Xvfb", "Xvfb", {"-displayfd", "3", "-screen", "0", screen_size(), "-nolisten", "tcp"},
                               daemon);
        ::setenv("DISPLAY", (":" + xvfb.line).c_str(), 1);
        bus = start_announced("dbus-daemon", "dbus-daemon",
                              {"--config-file=" + test_bus_config, "--nofork", "--print-address=3"}, daemon);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.line.c_str(), 1);
        ::setenv("NO_AT_BRIDGE", "1", 1);
        ::setenv("GDK_BACKEND", "x11", 1);
        keyring_folder = std::make_unique<TempDir>();
        // With sh -c the two arguments after the script text become $0 and $1, so the keyring
        // script runs with the folder as its argument. Its standard output is moved to descriptor
        // 3, where the announcement is read.
        keyring = start_announced(
            "the private session's keyring", "/bin/sh",
            {"-c", "exec \"$0\" \"$1\" >&3 3>&-", test_keyring_script, keyring_folder->path().string()}, daemon);
        // GLib keeps this connection as the process's shared one, so it is made after the bus
        // address is set. If it fails the pointer stays null, and later uses check for that.
        shared_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (shared_bus) g_dbus_connection_set_exit_on_close(shared_bus, FALSE);
    }
    // Ends the daemons in the reverse order of their start, so that the keyring does not lose its
    // bus, nor the bus its display, while still running.
    ~PrivateSession() {
        for (pid_t* pid : {&keyring.pid, &bus.pid, &xvfb.pid}) end_child(*pid);
        if (shared_bus) g_object_unref(shared_bus);
    }
    static PrivateSession& session();
};

// A local static is built on first use, once even with several threads, and destroyed at process
// exit.
PrivateSession& PrivateSession::session() {
    static PrivateSession s;
    return s;
}

}  // namespace

// Sends both output streams to the file, which is emptied first, or lets the child share this
// process's streams when no file is given. The process group of its own is what allows the
// destructor to reach the child's children as well.
Spawned::Spawned(const std::string& program, const std::vector<std::string>& args,
                 const std::filesystem::path& stderr_file, const std::map<std::string, std::string>& env) {
    int fd = inherited;
    if (!stderr_file.empty()) fd = ::open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = spawn_child(program, args, {.env = env, .out = fd, .err = fd, .own_process_group = true});
    // The child has its own copy of the descriptor, so this one is not needed any longer.
    if (fd >= 0) ::close(fd);
}

// A child that has already exited gets no signal, as its number may belong to another process by
// then. Otherwise the negative number addresses the whole group.
Spawned::~Spawned() {
    if (!running()) return;
    ::kill(-pid_, SIGTERM);
    // Three seconds to end in good order, then SIGKILL; the second wait collects the exit status
    // so that no zombie is left.
    if (!wait_exit(3s)) {
        ::kill(-pid_, SIGKILL);
        wait_exit(3s);
    }
}

// Also collects the exit status, which the system hands out once, so it is kept in status_ and
// later calls answer from there. A program that exits with 3 gives 3, and one ended by a signal
// gives -1.
bool Spawned::running() {
    if (status_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }
    return true;
}

// Answers nothing when the child is still running at the end of the timeout.
std::optional<int> Spawned::wait_exit(std::chrono::milliseconds timeout) {
    eventually([this] { return !running(); }, timeout);
    return status_;
}

void ensure_private_session() { PrivateSession::session(); }

// Has to be called before anything starts the session. For 1920 and 1080 the text is
// "1920x1080x24", with 24 bits of colour depth.
void set_private_screen_size(int width, int height) {
    screen_size() = std::to_string(width) + "x" + std::to_string(height) + "x24";
}

const std::string& session_bus_address() { return PrivateSession::session().bus.line; }

// The comma expression starts the session before openbox is spawned, so that the child inherits
// the private display.
WindowManager::WindowManager()
    : openbox_((ensure_private_session(), "openbox"), {"--sm-disable"}, "/dev/null"),
      compositor_("xcompmgr", {}, "/dev/null") {
    // xprop ends its answer with "not found." until a window manager has set this property on the
    // root window.
    eventually([] { return !run_tool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).ends_with("not found."); }, 5s);
}

namespace {

// 160 numbered rows, each repeating a 55-character phrase four times, which makes 220 characters
// after the number. The numbers keep the rows from being alike.
std::string busy_text() {
    std::string line = "the quick brown fox jumps over the lazy dog 0123456789 ";
    std::string text;
    for (int i = 0; i < 160; ++i) text += std::to_string(i) + "  " + line + line + line + line + "\n";
    return text;
}

}  // namespace

// The window is larger than the default screen of 1280x800, so the text fills it to the edges.
BusyWindow::BusyWindow()
    : window_((ensure_private_session(), "xmessage"), {"-geometry", "2560x1440+0+0", busy_text()}, "/dev/null") {
    eventually([] { return !run_tool("xdotool", {"search", "--onlyvisible", "--class", "Xmessage"}).empty(); }, 10s);
}

// Keeps the bytes of a picture taken before the test opens its windows. Later screenshots are
// compared with it, so an empty desktop is not taken for a finished one.
BusyDesktop::BusyDesktop() : compositor_((ensure_private_session(), "xcompmgr"), {}, "/dev/null") {
    TempDir folder;
    const auto file = folder.path() / "bare.png";
    // The last grab stays in the file whatever the answer is, and bare_screen_ is still empty
    // here, so no picture is turned down for being like it.
    screenshot_when_settled(file);
    std::ifstream in(file, std::ios::binary);
    bare_screen_.assign(std::istreambuf_iterator<char>(in), {});
}

bool BusyDesktop::screenshot_when_settled(const std::filesystem::path& file) const {
    return test::screenshot_when_settled(file, 20s, bare_screen_);
}

namespace {

std::map<std::string, std::string> program_environment(const TempHome& home, std::map<std::string, std::string> extra) {
    std::map<std::string, std::string> env = home.env({
        {"MESHLO_LOG", "info"},
        // The start-up tasks look for agent updates on the internet; a dead local proxy
        // keeps every such request on this machine.
        {"https_proxy", "http://127.0.0.1:9"},
        {"HTTPS_PROXY", "http://127.0.0.1:9"},
        {"http_proxy", "http://127.0.0.1:9"},
        {"ALL_PROXY", "http://127.0.0.1:9"},
    });
    // The caller's entries come last and win: MESHLO_LOG=debug replaces the info above.
    for (auto& [k, v] : extra) env[k] = std::move(v);
    return env;
}

void write_settings(const TempHome& home, const std::string& settings) {
    auto folder = home.config() / "Harlix Meshlo V2";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "settings.json") << settings;
}

}  // namespace

// Settings are written before the program starts, since it may read them at once. Empty settings
// write no file, which gives the start of a new user.
DesktopProgram::DesktopProgram(std::map<std::string, std::string> env, const std::string& program,
                               const std::string& settings)
    : log_file_(home_.dir() / "program.log") {
    ensure_private_session();
    if (!settings.empty()) write_settings(home_, settings);
    process_ = std::make_unique<Spawned>(program, std::vector<std::string>{}, log_file_,
                                         program_environment(home_, std::move(env)));
}

std::string DesktopProgram::log() const {
    std::ifstream in(log_file_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Searches the whole log from its beginning, so a text that was already there is found at once; it
// cannot wait for a second occurrence.
bool DesktopProgram::wait_for_log(const std::string& text, std::chrono::milliseconds timeout) {
    return eventually([&] { return log().find(text) != std::string::npos; }, timeout);
}

// Throws when the tool is not installed, but answers an empty text when it could not be run to its
// end. The exit code is not looked at, so callers judge by the output.
std::string run_tool(const std::string& program, const std::vector<std::string>& args) {
    gchar* path = g_find_program_in_path(program.c_str());
    if (!path) throw std::runtime_error(program + " is not installed");
    std::string full = path;
    g_free(path);
    auto out = platform::run_child(full, args, platform::ChildOptions{.timeout = std::chrono::milliseconds(10000)});
    if (!out) return {};
    return text::trimmed(out->out);
}

std::optional<std::string> visible_overlay() {
    // The anchors demand the exact title, and xdotool prints one window id per line, of which the
    // first is taken.
    auto id = run_tool("xdotool", {"search", "--onlyvisible", "--name", "^Harlix Meshlo$"});
    if (id.empty()) return std::nullopt;
    return id.substr(0, id.find('\n'));
}

bool overlay_shown() { return visible_overlay().has_value(); }

// Checks before looking at the clock, so even a timeout of zero gets one check. It sleeps without
// running the main loop; a condition that depends on GTK or GLib events in this process needs
// spin_until.
bool eventually(const std::function<bool()>& check, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (check()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
}

// Runs the main loop between checks. With a condition that is always false it serves as a pause
// during which windows go on painting and events are handled.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // The iteration does not block, since the deadline must be looked at even when no event
        // comes; the short sleep keeps an idle wait from using up a processor.
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(5'000);
    }
    return true;
}

// Opens a connection separate from the shared one, so a test can act as another program on the
// bus. The caller owns the reference, and a failure is thrown with GLib's message.
GDBusConnection* connect_to_private_session() {
    ensure_private_session();
    GError* error = nullptr;
    GDBusConnection* bus =
        g_dbus_connection_new_for_address_sync(session_bus_address().c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, &error);
    if (!bus) {
        std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error(message);
    }
    return bus;
}

// The name is granted through a callback that the main loop delivers, hence spin_until. After five
// seconds without it the request is withdrawn, so that the callback cannot write to a variable
// that is gone. The caller gives the name up with the id.
guint own_bus_name(GDBusConnection* bus, const char* name) {
    bool owned = false;
    guint id = g_bus_own_name_on_connection(
        bus, name, G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer flag) { *static_cast<bool*>(flag) = true; }, nullptr, &owned,
        nullptr);
    if (!spin_until([&] { return owned; }, std::chrono::seconds(5))) {
        g_bus_unown_name(id);
        throw std::runtime_error(std::string("could not own the name ") + name);
    }
    return id;
}

std::filesystem::path build_dir() { return std::filesystem::path(MESHLO_FIXTURE_DIR).parent_path(); }

// Settled means that two grabs about a second apart have the same bytes, differ from the unwanted
// picture and show more than one colour. On a timeout the answer is false and the file keeps the
// last grab.
bool screenshot_when_settled(const std::filesystem::path& file, std::chrono::milliseconds timeout,
                             const std::string& unlike) {
    auto grab = [&] {
        run_tool("import", {"-window", "root", file.string()});
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string last = grab();
    while (std::chrono::steady_clock::now() < deadline) {
        // Running the main loop during the pause lets windows of this process finish painting.
        spin_until([] { return false; }, 1s);
        std::string now = grab();
        // The format %k prints the number of different colours, so "1" is a blank screen. The tool
        // is run last, after the cheap comparisons.
        if (now == last && now != unlike && run_tool("identify", {"-format", "%k", file.string()}) != "1") return true;
        last = std::move(now);
    }
    return false;
}

}  // namespace meshlo::test
