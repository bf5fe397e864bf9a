#include "support/keyring_session.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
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

std::string how_it_ended(int status) {
    if (WIFSIGNALED(status)) return std::string("killed by ") + ::strsignal(WTERMSIG(status));
    return "with exit code " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

KeyringSession::KeyringSession(const TempHome& home) : home_(home) {
    auto bus = start_announced("the test's session bus", "/usr/bin/dbus-daemon",
                               {"--config-file=" + test_bus_config, "--nofork", "--print-address=3"});
    bus_ = bus.pid;
    address_ = bus.line;
    try {
        start_keyring();
    } catch (...) {
        end_child(bus_);
        throw;
    }
}

KeyringSession::~KeyringSession() {
    end_child(keyring_);
    end_child(bus_);
}

std::map<std::string, std::string> KeyringSession::env() const {
    return home_.env({{"DBUS_SESSION_BUS_ADDRESS", address_}, {"XDG_RUNTIME_DIR", home_.runtime_dir().string()}});
}

void KeyringSession::stop() {
    // A keyring that has ended answers every call at once that it is not there, which a test
    // of a keyring that hangs would take for a fault of the program.
    int status = 0;
    if (::waitpid(keyring_, &status, WNOHANG) == keyring_) {
        keyring_ = -1;
        throw std::runtime_error("the test's keyring ended before the test stopped it, " + how_it_ended(status));
    }
    if (!secrets_owned()) throw std::runtime_error("the test's keyring no longer serves secrets on its bus");
    ::kill(keyring_, SIGSTOP);
}

void KeyringSession::resume() { ::kill(keyring_, SIGCONT); }

void KeyringSession::restart() {
    end_child(keyring_);
    if (!wait_until([this] { return !secrets_owned(); })) throw std::runtime_error("the test's keyring did not end");
    start_keyring();
}

void KeyringSession::start_keyring() {
    keyring_ =
        start_announced("the test's keyring", "/bin/sh",
                        {"-c", "exec \"$0\" \"$1\" >&3 3>&-", test_keyring_script, (home_.dir() / "keyring").string()},
                        {.env = env()})
            .pid;
}

bool KeyringSession::secrets_owned() const {
    std::string ask = "/usr/bin/dbus-send --bus='" + address_ +
                      "' --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                      "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null";
    std::string reply;
    if (FILE* p = ::popen(ask.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p)) reply += buffer;
        ::pclose(p);
    }
    return reply.find("boolean true") != std::string::npos;
}

}  // namespace meshlo::test
