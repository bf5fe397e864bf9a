#pragma once
// A shell on a pseudo terminal: the Linux stand-in for the pseudo console.
//
// The parent keeps only the master side once the shell runs, so the output ends (the
// read gives EIO) when the shell and everything it started on the terminal are gone.
// A job that left the shell's session may hold the terminal longer: once the shell itself
// has ended, the output counts as ended as soon as what is left has been read.
// The killer can also hang the terminal up at any time: every blocked read and write
// then returns at once, whatever the shell does.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "base/error.hpp"
#include "base/unique_fd.hpp"
#include "platform/launch.hpp"

namespace meshlo::platform {

struct TerminalSize {
    std::uint16_t rows = 24;
    std::uint16_t cols = 80;
};

// The launch of the user's login shell ($SHELL, else the passwd entry, else /bin/bash) with
// no arguments in `working_dir`. It gets the environment this program was started with
// (nothing the program set itself, as `base_environment`) and TERM naming the page's
// terminal widget.
LaunchOptions login_shell_command(const std::filesystem::path& working_dir);

class HangupLatch;

// A blocking reader of the terminal's output.
class PtyReader {
public:
    // `shell_exit` becomes readable when the shell has ended (none: only EIO ends the output).
    PtyReader(UniqueFd fd, std::shared_ptr<HangupLatch> latch, UniqueFd shell_exit);

    // Waits for output: the number of bytes read into `buffer`, or 0 once the output has
    // ended, the terminal was hung up, or the shell has ended and its terminal has stayed
    // quiet briefly (output still arriving is read for a bounded while).
    Result<std::size_t> read(std::span<char> buffer);
    bool hung_up() const;

    static constexpr std::chrono::milliseconds quiet_after_exit{50};
    static constexpr std::chrono::milliseconds drain_after_exit{500};

private:
    bool shell_ended();
    // Output already waiting after a read, without waiting for more: a flood of output then
    // goes on in a few large pieces rather than in many of the terminal's small ones.
    std::size_t read_waiting(std::span<char> rest);

    UniqueFd fd_;
    std::shared_ptr<HangupLatch> latch_;
    UniqueFd shell_exit_;
    std::optional<std::chrono::steady_clock::time_point> drain_until_;  // set once the shell has ended
};

// The terminal's input.
class PtyWriter {
public:
    PtyWriter(UniqueFd fd, std::shared_ptr<HangupLatch> latch);

    // Writes every byte, waiting while the terminal's input is full. Fails once nothing is
    // left on the terminal to read it, or when the terminal is hung up meanwhile.
    Result<> write_all(std::string_view bytes);

private:
    UniqueFd fd_;
    std::shared_ptr<HangupLatch> latch_;
};

// Ends and reaps the shell. It holds a pidfd, so a process id that was reused is never hit.
class ShellKiller {
public:
    ShellKiller(std::unique_ptr<ChildHandle> shell, std::shared_ptr<HangupLatch> latch);
    ShellKiller(const ShellKiller&) = delete;
    ShellKiller& operator=(const ShellKiller&) = delete;
    // A shell still there is hung up, killed after a short grace, and reaped.
    ~ShellKiller();

    // Hangs the terminal up (wakes every read and write) and sends SIGHUP and SIGCONT to
    // the shell's process group. Never blocks.
    void hang_up();
    // Collects the shell's exit status once it has ended, waiting at most `limit`: the
    // terminal's output ends as the shell exits, a moment before it can be collected.
    void reap_once_ended(std::chrono::milliseconds limit);

    pid_t pid() const { return shell_->pid(); }

    static constexpr std::chrono::milliseconds grace{500};

private:
    void signal_group(int signal);
    void signal_session(int signal);

    const std::unique_ptr<ChildHandle> shell_;
    std::shared_ptr<HangupLatch> latch_;
};

// A pseudo-terminal pair.
class PseudoTerminal {
public:
    // Opens a pair of `size` (pixel sizes 0); the error is the OS text.
    static Result<PseudoTerminal> open(TerminalSize size);

    // Starts `command` (its program, arguments, environment and folder) as the leader of a
    // new session whose controlling terminal is the slave side, then closes the slave here.
    // The child gets an empty signal mask, default signal dispositions and none of this
    // program's descriptors.
    Result<std::unique_ptr<ShellKiller>> spawn(LaunchOptions command);

    Result<PtyWriter> take_writer();
    Result<PtyReader> clone_reader();
    Result<> resize(TerminalSize size);

private:
    PseudoTerminal(UniqueFd master, UniqueFd slave, std::string slave_name, std::shared_ptr<HangupLatch> latch);

    UniqueFd master_;
    UniqueFd slave_;  // held until the shell runs, so the terminal keeps its settings
    std::string slave_name_;
    std::shared_ptr<HangupLatch> latch_;
    UniqueFd shell_exit_;  // a pidfd of the spawned shell, for the readers
};

}  // namespace meshlo::platform
