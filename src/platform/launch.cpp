/*
 * Starts child programs through posix_spawn and controls them afterwards. launch turns the options
 * into file actions, attributes, arguments and environment, spawns, then wraps the process in a
 * ChildHandle held by pidfd. The handle's mutex orders group signals against the reap, because
 * those go by number. A LaunchScope entered on the thread lists the handles so that another thread
 * can kill them; end_all takes the scope's lock first and a handle's second, and new code must
 * keep that order.
 */
#include "platform/launch.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/os_error.hpp"

extern char** environ;

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace meshlo::platform {

namespace {

// What the program sets for its own web view alone; no child is a web view of ours.
constexpr std::string_view own_web_view_variable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

std::vector<std::string> child_environment(const LaunchOptions& options) {
    auto dropped = [&](std::string_view entry) {
        std::string_view name = entry.substr(0, entry.find('='));
        if (name == own_web_view_variable) return true;
        for (const auto& n : options.env_removed)
            if (n == name) return true;
        // The old value goes before the new one is appended, since a name listed twice leaves it
        // to the child which one it finds.
        for (const auto& [n, v] : options.env_added)
            if (n == name) return true;
        return false;
    };
    std::vector<std::string> start;
    if (options.base_environment) {
        start = *options.base_environment;
    } else {
        for (char** e = environ; e && *e; ++e) start.emplace_back(*e);
    }
    std::vector<std::string> out;
    for (auto& entry : start)
        if (!dropped(entry)) out.push_back(std::move(entry));
    for (const auto& [name, value] : options.env_added) out.push_back(name + "=" + value);
    return out;
}

std::vector<char*> pointers_of(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    // The pointers lead into texts, which must stay alive and unchanged until the spawn has
    // returned.
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// A failed setup call of the spawn records fails the launch: starting the child without
// the stream, folder or signal setting asked for would run it in the wrong state.
Result<> set_up(int rc, std::string_view what) {
    if (rc != 0) return fail("could not " + std::string(what) + ": " + os_error_text(rc));
    return {};
}

// Owns the spawn records so every return path destroys them.
struct SpawnRecords {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    bool have_actions = false, have_attr = false;
    Result<> init() {
        TRY(set_up(posix_spawn_file_actions_init(&actions), "prepare the child's file actions"));
        have_actions = true;
        TRY(set_up(posix_spawnattr_init(&attr), "prepare the child's attributes"));
        have_attr = true;
        return {};
    }
    ~SpawnRecords() {
        if (have_actions) posix_spawn_file_actions_destroy(&actions);
        if (have_attr) posix_spawnattr_destroy(&attr);
    }
};

ExitStatus status_of(const siginfo_t& info) {
    if (info.si_code == CLD_EXITED) return {info.si_status, std::nullopt};
    return {std::nullopt, info.si_status};
}

// One per thread: a thread started inside a scope does not inherit it and has to enter it itself.
thread_local std::shared_ptr<LaunchScope> current_scope;

}  // namespace

// Keeps the scope that was current, so nested guards restore it; they must end on the same thread,
// innermost first.
LaunchScope::Entered::Entered(std::shared_ptr<LaunchScope> scope)
    : outer_(std::exchange(current_scope, std::move(scope))) {}

LaunchScope::Entered::~Entered() { current_scope = std::move(outer_); }

void LaunchScope::end_all() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    // The lock keeps the pointers valid: a handle being destroyed waits in remove until the loop
    // is done.
    for (ChildHandle* child : children_) child->kill_for_scope();
}

bool LaunchScope::ended() {
    std::lock_guard lock(mutex_);
    return ended_;
}

void LaunchScope::add(ChildHandle& child) {
    std::lock_guard lock(mutex_);
    children_.push_back(&child);
    if (ended_) child.kill_for_scope();
}

void LaunchScope::remove(ChildHandle& child) {
    std::lock_guard lock(mutex_);
    std::erase(children_, &child);
}

// Takes the handle off its scope's list but neither ends nor reaps the child; that is up to the
// owner.
ChildHandle::~ChildHandle() {
    if (scope_) scope_->remove(*this);
}

void ChildHandle::kill_for_scope() {
    if (leads_group_)
        signal_group(SIGKILL);
    else
        (void)signal(SIGKILL);
}

bool ChildHandle::signal_group(int signal) {
    // pid_ is also the group id only if the child was launched with a group or session of its own.
    // The result tells that the call was made, not that killpg succeeded.
    return while_unreaped([&] { ::killpg(pid_, signal); });
}

Result<> ChildHandle::signal(int signal) {
    // The pidfd names the process itself, so no lock is needed here, and ESRCH only says that the
    // child is gone.
    if (::syscall(SYS_pidfd_send_signal, pidfd_.get(), signal, nullptr, 0) != 0 && errno != ESRCH)
        return fail_os(errno);
    return {};
}

bool ChildHandle::wait_exit(std::chrono::milliseconds limit) const {
    pollfd p{pidfd_.get(), POLLIN, 0};
    for (;;) {
        int n = ::poll(&p, 1, static_cast<int>(limit.count()));
        if (n < 0 && errno == EINTR) continue;
        return n > 0;
    }
}

Result<ExitStatus> ChildHandle::reap() {
    // Held across the wait, so that no group signal falls between waitid freeing the process id
    // and reaped_ saying so.
    std::lock_guard lock(mutex_);
    siginfo_t info{};
    int rc;
    do {
        rc = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_.get()), &info, WEXITED);
    } while (rc != 0 && errno == EINTR);
    // Set after a failure too: the id can then no longer be counted on, so group signals stop.
    reaped_ = true;
    if (rc != 0) return fail_os(errno);
    return status_of(info);
}

std::optional<ExitStatus> ChildHandle::reap_if_exited() {
    std::lock_guard lock(mutex_);
    if (reaped_) return std::nullopt;
    siginfo_t info{};
    // With WNOHANG a child still running gives 0 and leaves si_pid at the 0 that info started
    // with.
    if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_.get()), &info, WEXITED | WNOHANG) != 0 ||
        info.si_pid == 0)
        return std::nullopt;
    reaped_ = true;
    return status_of(info);
}

Result<Launched> launch(const LaunchOptions& options) {
    const std::shared_ptr<LaunchScope> scope = current_scope;
    // Spares a start that would be killed at once; a scope that ends after this check is caught in
    // add.
    if (scope && scope->ended()) return fail("the work that would start this program was stopped");
    SpawnRecords records;
    TRY(records.init());
    Launched launched;
    // The child's ends of the pipes; closed here once the child holds them.
    UniqueFd child_ends[3];
    const Stream streams[3] = {options.in, options.out, options.err};
    UniqueFd* ours[3] = {&launched.in, &launched.out, &launched.err};
    static constexpr std::string_view stream_names[3] = {"standard input", "standard output", "standard error"};
    int terminal_fd = -1;
    for (int fd = 0; fd < 3; ++fd) {
        auto connect = [&](int rc, std::string_view to) {
            return set_up(rc, "connect the child's " + std::string(stream_names[fd]) + " to " + std::string(to));
        };
        switch (streams[fd]) {
            case Stream::inherit:
                break;
            case Stream::null:
                TRY(connect(posix_spawn_file_actions_addopen(&records.actions, fd, "/dev/null",
                                                             fd == 0 ? O_RDONLY : O_WRONLY, 0),
                            "/dev/null"));
                break;
            case Stream::pipe: {
                auto pipe = TRY(make_pipe());
                *ours[fd] = std::move(fd == 0 ? pipe.write : pipe.read);
                child_ends[fd] = std::move(fd == 0 ? pipe.read : pipe.write);
                TRY(connect(posix_spawn_file_actions_adddup2(&records.actions, child_ends[fd].get(), fd), "a pipe"));
                break;
            }
            case Stream::terminal:
                // Opened in the child, after the new session exists, so it becomes the
                // controlling terminal.
                if (terminal_fd < 0) {
                    TRY(connect(
                        posix_spawn_file_actions_addopen(&records.actions, fd, options.terminal.c_str(), O_RDWR, 0),
                        "the terminal"));
                    terminal_fd = fd;
                } else {
                    // With all three on the terminal, 0 is opened and 1 and 2 are copies of it;
                    // actions run in the order added, so 0 is open by then.
                    TRY(connect(posix_spawn_file_actions_adddup2(&records.actions, terminal_fd, fd), "the terminal"));
                }
                break;
        }
    }
    // The folder changes before the exec, so a relative program path with a slash is looked up
    // from working_dir, while the terminal was opened from ours.
    if (!options.working_dir.empty())
        TRY(set_up(posix_spawn_file_actions_addchdir_np(&records.actions, options.working_dir.c_str()),
                   "set the child's working folder"));
    // Must stay the last action: earlier it would close pipe ends that the dup2 actions still
    // need.
    if (options.close_from_3)
        TRY(set_up(posix_spawn_file_actions_addclosefrom_np(&records.actions, 3),
                   "close our descriptors in the child"));

    // Without these the child would inherit our blocked signals, and ignored ones would stay
    // ignored through the exec.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.grouping == Grouping::own_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        TRY(set_up(posix_spawnattr_setpgroup(&records.attr, 0), "give the child a process group of its own"));
    } else if (options.grouping == Grouping::own_session) {
        flags |= POSIX_SPAWN_SETSID;
    }
    sigset_t none, defaults;
    sigemptyset(&none);
    if (options.signal_defaults == SignalDefaults::all) {
        // Every bit set: sigfillset leaves out the C library's own real-time signals, which
        // the child would then start with ignored.
        std::memset(&defaults, 0xff, sizeof defaults);
    } else {
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
    }
    TRY(set_up(posix_spawnattr_setsigmask(&records.attr, &none), "clear the child's signal mask"));
    TRY(set_up(posix_spawnattr_setsigdefault(&records.attr, &defaults), "reset the child's signal actions"));
    TRY(set_up(posix_spawnattr_setflags(&records.attr, flags), "set the child's start flags"));

    std::vector<std::string> arg_texts{options.program.string()};
    arg_texts.insert(arg_texts.end(), options.args.begin(), options.args.end());
    auto env_texts = child_environment(options);
    auto argv = pointers_of(arg_texts);
    auto envp = pointers_of(env_texts);

    pid_t pid = -1;
    // posix_spawnp searches this process's PATH, not one set in env_added.
    bool search = options.search_path && arg_texts[0].find('/') == std::string::npos;
    int rc = search ? ::posix_spawnp(&pid, argv[0], &records.actions, &records.attr, argv.data(), envp.data())
                    : ::posix_spawn(&pid, argv[0], &records.actions, &records.attr, argv.data(), envp.data());
    if (rc != 0) return fail_os(rc);

    // The child is not yet waited for, so even if it has ended its id cannot have been reused.
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!pidfd) {
        // With no pidfd there can be no handle, so the child is ended and collected here; a
        // negative pid hits its whole group. errno is saved first, as kill may change it.
        int e = errno;
        ::kill(options.grouping == Grouping::none ? pid : -pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return fail_os(e);
    }
    launched.child = std::make_unique<ChildHandle>(pid, std::move(pidfd), options.grouping != Grouping::none);
    if (scope) {
        launched.child->scope_ = scope;
        scope->add(*launched.child);
    }
    return launched;
}

}  // namespace meshlo::platform
