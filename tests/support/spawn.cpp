/*
 * Starts child processes for tests with posix_spawnp and reads the line by which a daemon says it
 * is ready. spawn_child turns its options into descriptor actions, an optional process group and a
 * merged environment; start_announced adds a pipe on the child's descriptor 3. The pid returned is
 * the caller's to pass to end_child, which ends and reaps the process.
 */
#include "support/spawn.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "base/text.hpp"

extern char** environ;

namespace meshlo::test {

std::vector<std::string> environment_with(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // Names in `extra` are skipped here and appended below, so an inherited "PATH=/usr/bin"
        // does not stand beside its replacement.
        if (!extra.contains(entry.substr(0, entry.find('=')))) env.push_back(std::move(entry));
    }
    for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
    return env;
}

namespace {

void set_descriptor(posix_spawn_file_actions_t& actions, int from, int to) {
    if (from == inherited) return;
    if (from == null_device)
        posix_spawn_file_actions_addopen(&actions, to, "/dev/null", O_RDWR, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, from, to);
}

// The pointers lead into `texts`, which must stay alive and unchanged until the spawn call
// returns; the null marks the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

pid_t spawn_child(const std::string& program, const std::vector<std::string>& args, const SpawnOptions& options) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    set_descriptor(actions, options.in, 0);
    set_descriptor(actions, options.out, 1);
    set_descriptor(actions, options.err, 2);
    if (options.fd3) set_descriptor(actions, *options.fd3, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (options.own_process_group) {
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group numbered after the child's own pid, so kill(-pid) reaches it.
        posix_spawnattr_setpgroup(&attr, 0);
    }
    std::vector<std::string> argv_text = {program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    auto env_text = environment_with(options.env);
    auto argv = pointers(argv_text);
    auto envp = pointers(env_text);
    pid_t pid = -1;
    int err = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The error number is the return value, not errno.
    if (err != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(err));
    return pid;
}

std::string first_line(int fd, std::chrono::milliseconds timeout) {
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        // The time left is worked out again on each turn, so signals do not move the deadline.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char c;
        // Read byte by byte, so that nothing after the newline is taken from `fd`. End of file
        // ends the line too.
        if (::read(fd, &c, 1) != 1 || c == '\n') break;
        text += c;
    }
    return text::trimmed(text);
}

Announced start_announced(const std::string& name, const std::string& program, const std::vector<std::string>& args,
                          const SpawnOptions& options) {
    int fds[2];
    // Both ends close on exec; the child keeps just the copy made as descriptor 3, which does not
    // inherit that flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    SpawnOptions announcing = options;
    announcing.fd3 = fds[1];
    // Not the test's own output: what a daemon starts (the bus starts the accessibility bus)
    // may outlive the test, and the test runner waits for every holder of its output to go.
    announcing.out = announcing.err = null_device;
    Announced daemon;
    try {
        daemon.pid = spawn_child(program, args, announcing);
    } catch (...) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw;
    }
    ::close(fds[1]);
    // With the write end closed here, a daemon that exits silently gives end of file at once
    // instead of using up the timeout.
    daemon.line = first_line(fds[0]);
    ::close(fds[0]);
    if (daemon.line.empty()) {
        end_child(daemon.pid);
        throw std::runtime_error(name + " did not start within 10 s");
    }
    return daemon;
}

void end_child(pid_t& pid) {
    // kill() with 0 or -1 would signal this process's group or every process it may signal.
    if (pid <= 0) return;
    ::kill(pid, SIGCONT);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

}  // namespace meshlo::test
