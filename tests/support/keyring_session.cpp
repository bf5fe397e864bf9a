#include "support/keyring_session.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace meshlo::test {

namespace {

using namespace std::chrono_literals;

// A session bus that starts no service on demand, so that no keyring but the test's own
// ever answers on it.
const char* const bus_config = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Starts `argv` with `env` added to this process's environment and standard output to
// `out_fd`; standard input and error are /dev/null.
pid_t start(std::vector<std::string> argv, const std::map<std::string, std::string>& env, int out_fd) {
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        auto name = entry.substr(0, entry.find('='));
        if (!env.contains(name)) entries.push_back(entry);
    }
    for (const auto& [k, v] : env) entries.push_back(k + "=" + v);
    std::vector<char*> envp, args;
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        ::dup2(null_fd, 0);
        ::dup2(out_fd, 1);
        ::dup2(null_fd, 2);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(null_fd);
    return pid;
}

void end(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGCONT);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

// The first line the child writes on `fd`, waited for up to ten seconds.
std::string first_line(int fd) {
    std::string text;
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char c;
        if (::read(fd, &c, 1) != 1 || c == '\n') break;
        text += c;
    }
    return text;
}

// Whether `done` holds within ten seconds.
bool wait_until(const std::function<bool()>& done) {
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

}  // namespace

KeyringSession::KeyringSession(const TempHome& home) : home_(home) {
    auto config = home.dir() / "session-bus.conf";
    std::ofstream(config) << bus_config;
    int out[2];
    if (::pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe");
    bus_ = start({"/usr/bin/dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"}, {},
                 out[1]);
    ::close(out[1]);
    address_ = first_line(out[0]);
    ::close(out[0]);
    if (address_.empty()) {
        end(bus_);
        throw std::runtime_error("the test's session bus did not start");
    }
    start_keyring();
}

KeyringSession::~KeyringSession() {
    end_keyring();
    end(bus_);
}

std::map<std::string, std::string> KeyringSession::env() const {
    return home_.env({{"DBUS_SESSION_BUS_ADDRESS", address_}, {"XDG_RUNTIME_DIR", home_.runtime_dir().string()}});
}

void KeyringSession::stop() { ::kill(keyring_, SIGSTOP); }

void KeyringSession::resume() { ::kill(keyring_, SIGCONT); }

void KeyringSession::restart() {
    end_keyring();
    if (!wait_until([this] { return !secrets_owned(); })) throw std::runtime_error("the test's keyring did not end");
    start_keyring();
}

void KeyringSession::start_keyring() {
    int out[2];
    if (::pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe");
    keyring_ = start({test_keyring_script, (home_.dir() / "keyring").string()}, env(), out[1]);
    ::close(out[1]);
    bool ready = first_line(out[0]) == "ready";
    ::close(out[0]);
    if (ready) return;
    end_keyring();
    throw std::runtime_error("the test's keyring did not start");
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

void KeyringSession::end_keyring() { end(keyring_); }

}  // namespace meshlo::test
