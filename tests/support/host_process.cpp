/*
 * Drives one child process through three pipes. Requests leave as numbered JSON lines on its
 * stdin, and read_line() cuts its stdout into lines again. Lines read by the waiting methods and
 * by finish() are appended to lines_, with a flag at the same index in event_taken_, so a later
 * wait can still find what an earlier one passed over. An exit_code_ of -2 means the child has not
 * been reaped yet, and finish() and the destructor both go by it.
 */
#include "support/host_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/spawn.hpp"

namespace meshlo::test {

HostProcess::HostProcess(std::vector<std::string> args, std::map<std::string, std::string> env, std::string binary) {
    int in[2], out[2], err[2];
    // Close-on-exec keeps these ends out of other programs the test starts: a stray copy of in[1]
    // would hold the child's stdin open after finish() closes it.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
    pid_ = spawn_child(binary, args, {.env = std::move(env), .in = in[0], .out = out[1], .err = err[1]});
    // With the child's ends still open here, reading its stdout would not report end of file once
    // the child is gone.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_fd_ = in[1];
    out_fd_ = out[0];
    err_fd_ = err[0];
    // drain_stderr() reads until nothing is left and would block on an empty pipe otherwise.
    fcntl(err_fd_, F_SETFL, O_NONBLOCK);
}

HostProcess::~HostProcess() {
    // After finish() the pid is reaped and may belong to another process, so it must not be
    // signalled again.
    if (exit_code_ == -2 && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_fd_, out_fd_, err_fd_})
        if (fd >= 0) close(fd);
}

void HostProcess::send_raw(const std::string& line) {
    std::string data = line + "\n";
    std::size_t done = 0;
    while (done < data.size()) {
        // A pipe may take only part of a long line, so the loop goes on from the first unwritten
        // byte.
        ssize_t n = write(in_fd_, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("write to host failed");
        }
        done += static_cast<std::size_t>(n);
    }
}

int HostProcess::send(const std::string& cmd, const nlohmann::json& args) {
    int id = next_id_++;
    send_raw(nlohmann::json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
    return id;
}

// Hands out a buffered line first, even past the deadline. One read may bring several lines or
// part of one: after "a\nb" the call returns "a", and "b" stays buffered until its newline comes.
// False stands for time-out, end of file and read error alike.
bool HostProcess::read_line(std::string& line, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        auto nl = out_buffer_.find('\n');
        if (nl != std::string::npos) {
            line = out_buffer_.substr(0, nl);
            out_buffer_.erase(0, nl + 1);
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A negative timeout would make poll() wait without limit.
        if (left.count() <= 0) return false;
        pollfd p{out_fd_, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r <= 0) {
            if (r < 0 && errno == EINTR) continue;
            return false;
        }
        char buf[65536];
        ssize_t n = read(out_fd_, buf, sizeof buf);
        if (n <= 0) return false;
        out_buffer_.append(buf, static_cast<std::size_t>(n));
        drain_stderr();
    }
}

std::optional<nlohmann::json> HostProcess::wait_for(const std::function<bool(const nlohmann::json&)>& done,
                                                    std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    while (read_line(line, deadline)) {
        auto parsed = nlohmann::json::parse(line, nullptr, false);
        // Text that is not JSON is kept under "unparsed", so it still shows up in lines().
        if (parsed.is_discarded()) parsed = nlohmann::json{{"unparsed", line}};
        lines_.push_back(parsed);
        event_taken_.push_back(false);
        if (done(parsed)) return parsed;
    }
    return std::nullopt;
}

std::optional<nlohmann::json> HostProcess::answer(int id, std::chrono::milliseconds timeout) {
    auto is_answer = [id](const nlohmann::json& j) { return j.contains("id") && j["id"] == id; };
    // wait_for() looks at new lines only, and another wait may already have read this answer.
    for (const auto& l : lines_)
        if (is_answer(l)) return l;
    return wait_for(is_answer, timeout);
}

nlohmann::json HostProcess::call(const std::string& cmd, const nlohmann::json& args,
                                 std::chrono::milliseconds timeout) {
    int id = send(cmd, args);
    auto a = answer(id, timeout);
    if (!a) throw std::runtime_error("no answer from host to " + cmd + "; stderr: " + stderr_text());
    return *a;
}

std::optional<nlohmann::json> HostProcess::event(const std::string& name, std::chrono::milliseconds timeout) {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        // The flag makes repeated calls move on: of two events with one name, the first call
        // returns the first and the next call the second.
        if (!event_taken_[i] && lines_[i].value("event", "") == name) {
            event_taken_[i] = true;
            return lines_[i]["payload"];
        }
    }
    auto found = wait_for([&](const nlohmann::json& j) { return j.value("event", "") == name; }, timeout);
    if (!found) return std::nullopt;
    // wait_for() returns right after appending its match, so the last flag belongs to that line.
    event_taken_.back() = true;
    return (*found)["payload"];
}

std::vector<nlohmann::json> HostProcess::events(const std::string& name) const {
    std::vector<nlohmann::json> out;
    // Includes events that event() has already handed out; an empty name selects them all.
    for (const auto& l : lines_)
        if (l.contains("event") && (name.empty() || l["event"] == name)) out.push_back(l);
    return out;
}

void HostProcess::drain_stderr() {
    char buf[4096];
    for (;;) {
        ssize_t n = read(err_fd_, buf, sizeof buf);
        if (n <= 0) break;
        err_text_.append(buf, static_cast<std::size_t>(n));
    }
}

std::string HostProcess::stderr_text() {
    drain_stderr();
    return err_text_;
}

int HostProcess::finish(std::chrono::milliseconds timeout) {
    if (exit_code_ != -2) return exit_code_;
    if (in_fd_ >= 0) {
        close(in_fd_);
        in_fd_ = -1;
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Keep reading stdout so the host never blocks on a full pipe.
        std::string line;
        // The wait of up to 20 ms for a line also paces the exit check below while the host is
        // quiet.
        while (read_line(line, std::chrono::steady_clock::now() + std::chrono::milliseconds(20))) {
            auto parsed = nlohmann::json::parse(line, nullptr, false);
            lines_.push_back(parsed.is_discarded() ? nlohmann::json{{"unparsed", line}} : parsed);
            event_taken_.push_back(false);
        }
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            drain_stderr();
            // A death by signal is reported the way shells do it: SIGKILL, 9, gives 137.
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exit_code_;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            // Storing -1 makes later calls return at once and keeps the destructor off the reaped
            // pid.
            exit_code_ = -1;
            return -1;
        }
    }
}

}  // namespace meshlo::test
