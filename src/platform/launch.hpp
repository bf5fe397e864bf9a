#pragma once
// The one way a child program is started: an options record in, a child handle out.
// Every start goes through posix_spawn, so a program that cannot be run (missing, not
// executable, a working folder that is gone) fails the call with the OS text.
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/unique_fd.hpp"

namespace meshlo::platform {

// What a standard stream of the child is connected to.
enum class Stream {
    inherit,   // ours
    null,      // /dev/null
    pipe,      // a pipe whose other end the launch hands back
    terminal,  // the terminal named by `LaunchOptions::terminal`
};

enum class Grouping {
    none,
    own_group,    // a new process group led by the child, so the whole group can be ended
    own_session,  // a new session led by the child (and so a new group)
};

enum class SignalDefaults {
    all,          // every signal back to its default action
    broken_pipe,  // only SIGPIPE (which this program ignores) back to default
};

struct LaunchOptions {
    std::filesystem::path program;
    std::vector<std::string> args;  // after the program's own name
    bool search_path = false;       // a program without a slash is found through PATH
    // The environment the child starts from, NAME=value; none: this program's own.
    std::optional<std::vector<std::string>> base_environment;
    // Added to (or replacing in) the starting environment.
    std::vector<std::pair<std::string, std::string>> env_added;
    // Variables of the starting environment the child must not see (unless added).
    std::vector<std::string> env_removed;
    std::filesystem::path working_dir;  // empty: ours
    Stream in = Stream::inherit, out = Stream::inherit, err = Stream::inherit;
    // The slave side a `terminal` stream opens; with `own_session` it becomes the child's
    // controlling terminal.
    std::filesystem::path terminal;
    Grouping grouping = Grouping::none;
    SignalDefaults signal_defaults = SignalDefaults::all;
    bool close_from_3 = false;  // no descriptor of ours above the standard streams
};

struct ExitStatus {
    std::optional<int> code;    // when the child exited
    std::optional<int> signal;  // when a signal ended it
};

class ChildHandle;
struct Launched;

// The children that one piece of work starts, for another thread to end: while an `Entered`
// guard of the scope lives on a thread, every child launched on that thread belongs to the
// scope. `end_all` kills them (the whole process group of one that leads its own) and makes
// every later launch in the scope fail.
class LaunchScope {
public:
    void end_all();

    class Entered {
    public:
        explicit Entered(std::shared_ptr<LaunchScope> scope);
        ~Entered();
        Entered(const Entered&) = delete;
        Entered& operator=(const Entered&) = delete;

    private:
        std::shared_ptr<LaunchScope> outer_;
    };

private:
    friend class ChildHandle;
    friend Result<Launched> launch(const LaunchOptions& options);
    bool ended();
    void add(ChildHandle& child);  // ends it at once when the scope has ended meanwhile
    void remove(ChildHandle& child);

    std::mutex mutex_;
    bool ended_ = false;
    std::vector<ChildHandle*> children_;
};

// A started child, held through a pidfd so a reused process id is never hit. The child's
// group id stays its own until it is reaped, so group signals are sent only before that.
class ChildHandle {
public:
    ChildHandle(pid_t pid, UniqueFd pidfd, bool leads_group = false)
        : pid_(pid), pidfd_(std::move(pidfd)), leads_group_(leads_group) {}
    ~ChildHandle();
    ChildHandle(const ChildHandle&) = delete;
    ChildHandle& operator=(const ChildHandle&) = delete;

    pid_t pid() const { return pid_; }
    // Becomes readable when the child has ended.
    int pidfd() const { return pidfd_.get(); }

    // Runs `action` unless the child has been reaped, ordered against the reap; whether it ran.
    template <class Action>
    bool while_unreaped(Action&& action) {
        std::lock_guard lock(mutex_);
        if (reaped_) return false;
        action();
        return true;
    }
    // Signals the child's process group; false once the child has been reaped.
    bool signal_group(int signal);
    // Signals the child alone (one that has ended already is no error); the error is the OS text.
    Result<> signal(int signal);
    // Whether the child ends within `limit`.
    bool wait_exit(std::chrono::milliseconds limit) const;
    // Waits for the child to end and collects its status; the error is the OS text.
    Result<ExitStatus> reap();
    // Collects the status of a child that has ended; none while it runs. Never blocks.
    std::optional<ExitStatus> reap_if_exited();

private:
    friend class LaunchScope;
    friend Result<Launched> launch(const LaunchOptions& options);
    void kill_for_scope();

    const pid_t pid_;
    const UniqueFd pidfd_;
    const bool leads_group_;
    std::mutex mutex_;
    bool reaped_ = false;
    std::shared_ptr<LaunchScope> scope_;  // the scope it was launched in, if any
};

struct Launched {
    std::unique_ptr<ChildHandle> child;
    // Our ends of the `pipe` streams, close-on-exec.
    UniqueFd in, out, err;
};

// Starts the program. The error is the OS text of the failed start, or names the setup
// step that failed ("could not connect the child's standard output to a pipe: ...").
Result<Launched> launch(const LaunchOptions& options);

}  // namespace meshlo::platform
