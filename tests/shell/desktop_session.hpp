#pragma once
// A private X display (Xvfb) and session bus for the desktop tests, the window manager and
// compositor the overlay expects, and the desktop program as a real child process.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "support/temp_home.hpp"

namespace meshlo::test {

using namespace std::chrono_literals;

// A child process ended (SIGTERM, then SIGKILL) when the object goes.
class Spawned {
public:
    // `stderr_file`: where standard error goes (empty: inherited). `env` adds to this
    // process's environment. Standard output goes to the same place as standard error.
    Spawned(const std::string& program, const std::vector<std::string>& args,
            const std::filesystem::path& stderr_file = {}, const std::map<std::string, std::string>& env = {});
    ~Spawned();
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;

    int pid() const { return pid_; }
    bool running();
    // The exit code (-1 for a signal), or nothing when it still runs after `timeout`.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);

private:
    int pid_ = -1;
    std::optional<int> status_;
};

// Xvfb, dbus-daemon and an unlocked gnome-keyring on that bus for this test process,
// started once; DISPLAY and DBUS_SESSION_BUS_ADDRESS of this process point at them from then on.
void ensure_private_session();
// The size of the private session's screen (1280x800 unless set); only before it starts.
void set_private_screen_size(int width, int height);
const std::string& session_bus_address();

// Holds for a test that the session's unlocked keyring is up, so its secrets go there.
struct UnlockedKeyring {
    UnlockedKeyring() { ensure_private_session(); }
};

// openbox and xcompmgr for one test.
class WindowManager {
public:
    WindowManager();

private:
    Spawned openbox_;
    Spawned compositor_;
};

// A window full of text across the screen, mapped before the overlay so that it lies behind
// it, as the user's work does; a compositor shows it through the overlay.
class BusyWindow {
public:
    BusyWindow();

private:
    Spawned window_;
};

// The user's work behind an in-process window, shown through it by a compositor as on a
// desktop, in the private session (made before the window opens, so the window opens there).
class BusyDesktop {
public:
    BusyDesktop();
    // As the function of that name, once the screen is no longer the desktop alone: a window's
    // first frame can reach the screen a second or more after the window is shown.
    bool screenshot_when_settled(const std::filesystem::path& file) const;

private:
    Spawned compositor_;
    BusyWindow busy_;
    std::string bare_screen_;  // the screen before any window of the test, as a PNG file's bytes
};

// build/harlix-meshlo (or `program`) with info logging and a home and XDG folders of its own;
// its standard error is kept in a file. `env` adds to or replaces its environment. The home
// holds `settings` as its settings.json (by default those of a user who has finished the
// setup); with `no_settings` it holds none, as for a new user.
inline const std::string onboarded_settings = R"({"onboarded": true})";
inline const std::string no_settings;

class DesktopProgram {
public:
    explicit DesktopProgram(std::map<std::string, std::string> env = {},
                            const std::string& program = MESHLO_DESKTOP_BINARY,
                            const std::string& settings = onboarded_settings);
    const std::filesystem::path& home() const { return home_.dir(); }

    // Waits until the log holds `text`.
    bool wait_for_log(const std::string& text, std::chrono::milliseconds timeout = 45s);
    std::string log() const;
    Spawned& process() { return *process_; }

private:
    TempHome home_;
    std::filesystem::path log_file_;
    std::unique_ptr<Spawned> process_;
};

// Runs a command to its end (bounded) and answers its trimmed standard output.
std::string run_tool(const std::string& program, const std::vector<std::string>& args);

// The X window id of the overlay while it is mapped, else nothing.
std::optional<std::string> visible_overlay();
// Whether the overlay is mapped.
bool overlay_shown();
// Polls `check` until it holds or the time runs out.
bool eventually(const std::function<bool()>& check, std::chrono::milliseconds timeout = 10s);

// Runs this thread's default main context until `done` holds or the time runs out.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// A connection of its own to the private session's bus (started if need be), for a stand-in
// of a desktop service; throws when the bus cannot be reached.
GDBusConnection* connect_to_private_session();

// Asks for `name` on `bus` and waits until the bus grants it; throws when it does not within
// 5 s. Answers the id that g_bus_unown_name gives up.
guint own_bus_name(GDBusConnection* bus, const char* name);

// Where tests leave files for people to look at (the build folder).
std::filesystem::path build_dir();

// Grabs the whole screen into `file` once the drawing has settled: two grabs a second apart
// that are the same, show more than the bare background and differ from `unlike` (a PNG
// file's bytes, if given). Keeps the last grab when the time runs out (and answers false).
// Runs this thread's main context while it waits.
bool screenshot_when_settled(const std::filesystem::path& file, std::chrono::milliseconds timeout = 20s,
                             const std::string& unlike = {});

}  // namespace meshlo::test
