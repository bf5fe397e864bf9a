#include "platform/pty.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/launch.hpp"

extern char** environ;

namespace meshlo::platform {

namespace fs = std::filesystem;

// Set once; its descriptor then stays readable, so every poll that includes it returns.
class HangupLatch {
public:
    explicit HangupLatch(UniqueFd fd) : fd_(std::move(fd)) {}
    int fd() const { return fd_.get(); }
    void trip() {
        tripped_.store(true);
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(fd_.get(), &one, sizeof one);
    }
    bool tripped() const { return tripped_.load(); }

private:
    UniqueFd fd_;
    std::atomic<bool> tripped_{false};
};

namespace {

// An absolute path we may execute that is not a folder.
bool is_usable_shell_path(const char* path) {
    return path && path[0] == '/' && ::access(path, X_OK) == 0 && !fs::is_directory(path);
}

std::string login_shell() {
    if (const char* shell = std::getenv("SHELL"); is_usable_shell_path(shell)) return shell;
    if (auto account = user_account(); account && is_usable_shell_path(account->shell.c_str())) return account->shell;
    return "/bin/bash";
}

// The environment as the program was started: /proc keeps the block that exec received,
// which later setenv calls do not change.
std::vector<std::string> launch_environment() {
    std::vector<std::string> entries;
    if (auto block = read_file("/proc/self/environ")) {
        std::string_view rest = *block;
        while (!rest.empty()) {
            std::size_t end = rest.find('\0');
            std::string_view entry = rest.substr(0, end);
            if (!entry.empty()) entries.emplace_back(entry);
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
        return entries;
    }
    for (char** e = environ; *e; ++e) entries.emplace_back(*e);
    return entries;
}

// Waits until `fd` is ready for `events` or the latch trips; true when the latch tripped.
Result<bool> wait_ready(int fd, short events, const HangupLatch& latch, short& revents) {
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {latch.fd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return fail_os(errno);
        }
        revents = fds[0].revents;
        return fds[1].revents != 0;
    }
}

}  // namespace

LaunchOptions login_shell_command(const fs::path& working_dir) {
    LaunchOptions command;
    command.program = login_shell();
    command.working_dir = working_dir;
    auto& environment = command.base_environment.emplace();
    for (auto& entry : launch_environment())
        if (!entry.starts_with("TERM=")) environment.push_back(std::move(entry));
    environment.push_back("TERM=xterm-256color");
    return command;
}

// ---- reader and writer ------------------------------------------------------------------

PtyReader::PtyReader(UniqueFd fd, std::shared_ptr<HangupLatch> latch, UniqueFd shell_exit)
    : fd_(std::move(fd)), latch_(std::move(latch)), shell_exit_(std::move(shell_exit)) {}

bool PtyReader::shell_ended() {
    if (drain_until_) return true;
    pollfd p{shell_exit_.get(), POLLIN, 0};
    if (!shell_exit_ || ::poll(&p, 1, 0) <= 0) return false;
    drain_until_ = std::chrono::steady_clock::now() + drain_after_exit;
    return true;
}

Result<std::size_t> PtyReader::read(std::span<char> buffer) {
    // Output that is already there is read at once; poll only when there is none.
    while (!latch_->tripped()) {
        // A detached job may keep the terminal open for good, so once the shell has ended
        // the output is read only until it pauses, and for a bounded while.
        bool ended = shell_ended();
        if (ended && drain_until_ && std::chrono::steady_clock::now() >= *drain_until_) return 0;
        ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
        if (n > 0) return static_cast<std::size_t>(n) + read_waiting(buffer.subspan(static_cast<std::size_t>(n)));
        if (n == 0) return 0;
        if (errno == EIO) return 0;  // no slave side left: the output has ended
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return fail_os(errno);

        pollfd fds[3] = {{fd_.get(), POLLIN, 0}, {latch_->fd(), POLLIN, 0}, {shell_exit_.get(), POLLIN, 0}};
        int count = ended || !shell_exit_ ? 2 : 3;
        int timeout = ended ? static_cast<int>(quiet_after_exit.count()) : -1;
        int ready = ::poll(fds, static_cast<nfds_t>(count), timeout);
        if (ready < 0 && errno != EINTR) return fail_os(errno);
        if (ready == 0) return 0;  // the shell has ended and its terminal stayed quiet
    }
    return 0;
}

std::size_t PtyReader::read_waiting(std::span<char> rest) {
    std::size_t total = 0;
    while (total < rest.size()) {
        ssize_t n = ::read(fd_.get(), rest.data() + total, rest.size() - total);
        if (n > 0)
            total += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;  // nothing more yet, or the end, which the next read reports
    }
    return total;
}

bool PtyReader::hung_up() const { return latch_->tripped(); }

PtyWriter::PtyWriter(UniqueFd fd, std::shared_ptr<HangupLatch> latch) : fd_(std::move(fd)), latch_(std::move(latch)) {}

Result<> PtyWriter::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        short revents = 0;
        auto hung = TRY(wait_ready(fd_.get(), POLLOUT, *latch_, revents));
        if (hung) return fail("the terminal was closed");
        // The master accepts input even when no one is left to read it; refuse instead.
        if (revents & (POLLHUP | POLLERR)) return fail_os(EIO);
        ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return fail_os(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// ---- killer ------------------------------------------------------------------------------

ShellKiller::ShellKiller(std::unique_ptr<ChildHandle> shell, std::shared_ptr<HangupLatch> latch)
    : shell_(std::move(shell)), latch_(std::move(latch)) {}

ShellKiller::~ShellKiller() {
    if (!shell_->while_unreaped([] {})) return;
    hang_up();
    if (!shell_->wait_exit(grace)) {
        signal_group(SIGKILL);
        shell_->wait_exit(std::chrono::seconds(5));
    }
    shell_->reap_if_exited();
}

void ShellKiller::hang_up() {
    latch_->trip();
    // Jobs in groups of their own are hung up too, without waiting for the shell to pass it
    // on; first, while the shell surely still leads the session.
    signal_session(SIGHUP);
    signal_session(SIGCONT);
    signal_group(SIGHUP);
    signal_group(SIGCONT);  // a stopped job only sees the hang-up once it runs again
}

void ShellKiller::signal_group(int signal) {
    // While the shell runs, its id (which is also its group's id) cannot have been reused.
    shell_->while_unreaped([&] {
        if (!shell_->wait_exit(std::chrono::milliseconds(0))) ::kill(-shell_->pid(), signal);
    });
}

namespace {

// The session of a process, from /proc/<pid>/stat (the fields after the command's closing bracket).
std::optional<pid_t> session_of(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat").value_or("");
    auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // ") S ppid group session ...": the fifth field after the bracket, counting the state.
    std::string_view rest = std::string_view(stat).substr(close + 1);
    for (int field = 0; field < 4; ++field) {
        auto start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(start);
        if (field < 3) rest.remove_prefix(std::min(rest.find(' '), rest.size()));
    }
    pid_t session = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), session);
    if (error != std::errc() || (end != rest.data() + rest.size() && *end != ' ')) return std::nullopt;
    return session;
}

}  // namespace

void ShellKiller::signal_session(int signal) {
    // The shell leads its session; while it is unreaped no other session can have its id.
    const pid_t leader = shell_->pid();
    shell_->while_unreaped([&] {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            pid_t member = static_cast<pid_t>(std::stol(name));
            if (member == leader || session_of(member) != leader) continue;
            // Through a pidfd, checked again, so an id reused meanwhile is never hit.
            UniqueFd handle(static_cast<int>(::syscall(SYS_pidfd_open, member, 0)));
            if (!handle || session_of(member) != leader) continue;
            ::syscall(SYS_pidfd_send_signal, handle.get(), signal, nullptr, 0);
        }
    });
}

void ShellKiller::reap_once_ended(std::chrono::milliseconds limit) {
    if (shell_->while_unreaped([] {}) && shell_->wait_exit(limit)) shell_->reap_if_exited();
}

// ---- the pair ----------------------------------------------------------------------------

PseudoTerminal::PseudoTerminal(UniqueFd master, UniqueFd slave, std::string slave_name,
                               std::shared_ptr<HangupLatch> latch)
    : master_(std::move(master)),
      slave_(std::move(slave)),
      slave_name_(std::move(slave_name)),
      latch_(std::move(latch)) {}

Result<PseudoTerminal> PseudoTerminal::open(TerminalSize size) {
    // Close-on-exec from the start, so no child another thread starts meanwhile holds a side.
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master) return fail_os(errno);
    if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) return fail_os(errno);
    char name[128];
    if (int err = ::ptsname_r(master.get(), name, sizeof name); err != 0) return fail_os(err);
    UniqueFd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave) return fail_os(errno);

    // The page's terminal speaks UTF-8, so line editing erases whole characters.
    termios modes{};
    if (::tcgetattr(slave.get(), &modes) == 0) {
        modes.c_iflag |= IUTF8;
        ::tcsetattr(slave.get(), TCSANOW, &modes);
    }
    winsize ws{size.rows, size.cols, 0, 0};
    if (::ioctl(master.get(), TIOCSWINSZ, &ws) != 0) return fail_os(errno);
    // Readers and writers wait in poll beside the hang-up latch, never in read or write.
    int flags = ::fcntl(master.get(), F_GETFL);
    if (flags < 0 || ::fcntl(master.get(), F_SETFL, flags | O_NONBLOCK) != 0) return fail_os(errno);

    UniqueFd latch_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!latch_fd) return fail_os(errno);
    return PseudoTerminal(std::move(master), std::move(slave), name,
                          std::make_shared<HangupLatch>(std::move(latch_fd)));
}

Result<std::unique_ptr<ShellKiller>> PseudoTerminal::spawn(LaunchOptions options) {
    if (!slave_) return fail("the terminal already runs a program");
    options.in = options.out = options.err = Stream::terminal;
    options.terminal = slave_name_;
    options.grouping = Grouping::own_session;
    // Descriptors other threads opened without close-on-exec must not reach the shell.
    options.close_from_3 = true;
    auto launched = TRY(launch(options));
    slave_.reset();
    shell_exit_ = UniqueFd(::fcntl(launched.child->pidfd(), F_DUPFD_CLOEXEC, 0));
    return std::make_unique<ShellKiller>(std::move(launched.child), latch_);
}

Result<PtyWriter> PseudoTerminal::take_writer() {
    UniqueFd fd(::fcntl(master_.get(), F_DUPFD_CLOEXEC, 0));
    if (!fd) return fail_os(errno);
    return PtyWriter(std::move(fd), latch_);
}

Result<PtyReader> PseudoTerminal::clone_reader() {
    UniqueFd fd(::fcntl(master_.get(), F_DUPFD_CLOEXEC, 0));
    if (!fd) return fail_os(errno);
    UniqueFd shell_exit;
    if (shell_exit_) {
        shell_exit = UniqueFd(::fcntl(shell_exit_.get(), F_DUPFD_CLOEXEC, 0));
        if (!shell_exit) return fail_os(errno);
    }
    return PtyReader(std::move(fd), latch_, std::move(shell_exit));
}

Result<> PseudoTerminal::resize(TerminalSize size) {
    winsize ws{size.rows, size.cols, 0, 0};
    if (::ioctl(master_.get(), TIOCSWINSZ, &ws) != 0) return fail_os(errno);
    return {};
}

}  // namespace meshlo::platform
