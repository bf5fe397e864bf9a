/*
 * Builds a private desktop session from child processes, each needing what the one before
 * announced: the X display's number goes into the bus's environment, and the bus's address into
 * the keyring's. After that the keyring is steered by signals to its pid and by command-line
 * clients for D-Bus and X, whose printed text is the only result looked at. Children are ended in
 * the reverse order of their start.
 */
#include "support/keyring_session.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>

#include "support/spawn.hpp"

namespace meshlo::test {

namespace {

using namespace std::chrono_literals;

// Whether `done` holds within ten seconds.
bool wait_until(const std::function<bool()>& done) {
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// Takes the raw status from waitpid(), not an exit code: a status of exit code 1 gives "with exit
// code 1".
std::string how_it_ended(int status) {
    if (WIFSIGNALED(status)) return std::string("killed by ") + ::strsignal(WTERMSIG(status));
    return "with exit code " + std::to_string(WEXITSTATUS(status));
}

// What a shell command writes on standard output.
std::string output_of(const std::string& command) {
    // Stays empty when the command cannot be started, and the exit status is dropped, so callers
    // must judge by the text.
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        ::pclose(p);
    }
    return out;
}

// The tests' bus, which also starts gcr's prompter when the keyring asks for it (the
// prompter ends itself a few seconds after its last prompt). Written into `folder`.
std::string bus_config_with_prompter(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "services");
    // With this file in a service folder, the bus runs the Exec program when a message is sent to
    // a Name that nobody owns.
    std::ofstream(folder / "services/org.gnome.keyring.SystemPrompter.service")
        << "[D-BUS Service]\nName=org.gnome.keyring.SystemPrompter\nExec=/usr/libexec/gcr-prompter\n";
    auto config = folder / "bus.conf";
    // The include keeps the rules of the tests' usual bus; only the service folder is added.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n  <include>"
                          << test_bus_config << "</include>\n  <servicedir>" << (folder / "services").string()
                          << "</servicedir>\n</busconfig>\n";
    return config.string();
}

}  // namespace

KeyringSession::KeyringSession(const TempHome& home, Prompts prompts) : home_(home) {
    try {
        std::string config = test_bus_config;
        std::map<std::string, std::string> bus_env;
        if (prompts == Prompts::shown) {
            // Xvfb picks a free display itself and writes its number to descriptor 3, so parallel
            // tests do not collide: "7" becomes ":7".
            auto xvfb = start_announced("the test's display", "Xvfb",
                                        {"-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
            xvfb_ = xvfb.pid;
            display_ = ":" + xvfb.line;
            config = bus_config_with_prompter(home_.dir() / "keyring-bus");
            // Programs started by the bus inherit its environment, which is how the prompter finds
            // the display.
            bus_env = home_.env({{"DISPLAY", display_}});
        }
        // Without --nofork the daemon could move to another process, and bus_ would not be its
        // pid.
        auto bus = start_announced("the test's session bus", "/usr/bin/dbus-daemon",
                                   {"--config-file=" + config, "--nofork", "--print-address=3"}, {.env = bus_env});
        bus_ = bus.pid;
        address_ = bus.line;
        start_keyring();
    } catch (...) {
        // The destructor does not run for a constructor that throws. The keyring is the last to
        // start, so it has no pid here to end.
        end_child(bus_);
        end_child(xvfb_);
        throw;
    }
}

KeyringSession::~KeyringSession() {
    end_child(keyring_);
    end_child(bus_);  // the prompter ends with its bus
    end_child(xvfb_);
}

// The keyring itself is started with this environment too, so it and the test's child meet on the
// same bus.
std::map<std::string, std::string> KeyringSession::env() const {
    return home_.env({{"DBUS_SESSION_BUS_ADDRESS", address_}, {"XDG_RUNTIME_DIR", home_.runtime_dir().string()}});
}

void KeyringSession::stop() {
    // A keyring that has ended answers every call at once that it is not there, which a test
    // of a keyring that hangs would take for a fault of the program.
    int status = 0;
    if (::waitpid(keyring_, &status, WNOHANG) == keyring_) {
        // The call above has reaped it, so the destructor must not be left with the old pid.
        keyring_ = -1;
        throw std::runtime_error("the test's keyring ended before the test stopped it, " + how_it_ended(status));
    }
    // A stopped process keeps its name on the bus, so calls to it wait; without an owner of the
    // name they would not hang.
    if (!secrets_owned()) throw std::runtime_error("the test's keyring no longer serves secrets on its bus");
    ::kill(keyring_, SIGSTOP);
}

void KeyringSession::resume() { ::kill(keyring_, SIGCONT); }

void KeyringSession::restart() {
    end_child(keyring_);
    // The old keyring's name must be gone from the bus before the new one asks for it.
    if (!wait_until([this] { return !secrets_owned(); })) throw std::runtime_error("the test's keyring did not end");
    start_keyring();
}

void KeyringSession::start_keyring() {
    // The script becomes $0 and the keyring's folder $1. Its stdout is sent to descriptor 3, where
    // the announcement is expected, and exec lets it keep the shell's pid, which becomes keyring_.
    keyring_ =
        start_announced("the test's keyring", "/bin/sh",
                        {"-c", "exec \"$0\" \"$1\" >&3 3>&-", test_keyring_script, (home_.dir() / "keyring").string()},
                        {.env = env()})
            .pid;
}

bool KeyringSession::secrets_owned() const {
    // The bus answers this, not the keyring, so it works without the keyring's help. A failed call
    // prints nothing here and counts as not owned.
    return output_of("/usr/bin/dbus-send --bus='" + address_ +
                     "' --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                     "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null")
               .find("boolean true") != std::string::npos;
}

void KeyringSession::lock() {
    // Error output is merged in so that the exception below can show why locking failed.
    std::string reply = output_of("/usr/bin/gdbus call --address '" + address_ +
                                  "' --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
                                  "--method org.freedesktop.Secret.Service.Lock "
                                  "\"['/org/freedesktop/secrets/collection/login']\" 2>&1");
    if (reply.find("collection/login") == std::string::npos)
        throw std::runtime_error("the test's keyring did not lock: " + reply);
}

std::string KeyringSession::on_display(const std::string& command) const {
    if (display_.empty()) throw std::runtime_error("the keyring session shows no prompts");
    // The export reaches each command of a list such as "type && key"; a DISPLAY= prefix would
    // cover only the first.
    return output_of("export DISPLAY='" + display_ + "'; " + command + " 2>/dev/null");
}

bool KeyringSession::prompt_shown(std::chrono::milliseconds timeout) const {
    for (auto end = std::chrono::steady_clock::now() + timeout;;
         std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
        // The search prints the ids of matching windows, so no output means no prompt. It runs
        // before the time check, hence at least once even with a zero timeout.
        if (!on_display("xdotool search --onlyvisible --class gcr-prompter").empty()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
    }
}

// No window is named, so the keys go wherever the display's input focus is: wait for
// prompt_shown() first.
void KeyringSession::answer_prompt() const {
    // `type` takes every argument after it as text, so Return is a command of its own.
    on_display("xdotool type --delay 10 '" + test_keyring_password + "' && xdotool key Return");
}

void KeyringSession::dismiss_prompt() const { on_display("xdotool key Escape"); }

}  // namespace meshlo::test
