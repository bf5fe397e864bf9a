#include "platform/process.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

#include "base/os_error.hpp"
#include "base/text.hpp"
#include "base/unique_fd.hpp"
#include "platform/launch.hpp"

namespace meshlo::platform {

namespace {

// What the reader thread and the handle share: the child, which knows whether it has been
// reaped (after which its pid and group id may belong to someone else).
struct ChildState {
    std::unique_ptr<ChildHandle> child;
    UniqueFd cancel;  // an eventfd that `kill` signals so a blocked write gives up
};

// Cuts the bytes gathered for one stream into pieces.
class PieceSplitter {
public:
    template <class Emit>
    void feed(std::string_view bytes, Emit&& emit) {
        pending_.append(bytes);
        std::size_t start = 0;
        while (start < pending_.size()) {
            std::string_view rest(pending_.data() + start, pending_.size() - start);
            std::size_t end = piece_end(rest);
            if (end == 0) break;
            emit(std::string(rest.substr(0, end)));
            start += end;
        }
        pending_.erase(0, start);
    }
    template <class Emit>
    void flush(Emit&& emit) {
        if (!pending_.empty()) emit(std::exchange(pending_, {}));
    }

private:
    // Length of the first complete piece of `rest`, 0 when it is not complete yet.
    static std::size_t piece_end(std::string_view rest) {
        std::string_view window = rest.substr(0, max_output_piece);
        std::size_t lf = window.find('\n');
        if (lf != std::string_view::npos) return lf + 1;
        std::size_t cr = window.find('\r');
        if (cr != std::string_view::npos && cr + 1 < rest.size()) return cr + 1;
        if (rest.size() < max_output_piece) return 0;
        std::size_t cut = text::complete_utf8_prefix(window);
        return cut > 0 ? cut : window.size();
    }
    std::string pending_;
};

// Reads both output streams and waits for the child; delivers the termination last.
void read_child(std::shared_ptr<ChildState> state, UniqueFd out, UniqueFd err, std::shared_ptr<ProcessEvents> events) {
    using Clock = std::chrono::steady_clock;
    // Once the child has ended, output still in the pipes is read until the pipes close or
    // stay quiet, so a grandchild holding them open cannot delay the termination for long.
    constexpr auto quiet = std::chrono::milliseconds(50);
    constexpr auto drain_limit = std::chrono::milliseconds(500);

    PieceSplitter splitters[2];
    UniqueFd* streams[2] = {&out, &err};
    const ProcessEvent::Kind kinds[2] = {ProcessEvent::Kind::stdout_bytes, ProcessEvent::Kind::stderr_bytes};
    auto emit_piece = [&](int i) {
        return [&events, kind = kinds[i]](std::string piece) { events->push({kind, std::move(piece), {}, {}}); };
    };
    bool exited = false;
    Clock::time_point exited_at;
    std::string buffer(max_output_piece, '\0');

    for (;;) {
        pollfd fds[3];
        int count = 0;
        int index_of[3];
        for (int i = 0; i < 2; ++i) {
            if (streams[i]->get() < 0) continue;
            fds[count] = {streams[i]->get(), POLLIN, 0};
            index_of[count++] = i;
        }
        if (!exited) {
            fds[count] = {state->child->pidfd(), POLLIN, 0};
            index_of[count++] = 2;
        }
        if (exited && (count == 0 || Clock::now() - exited_at > drain_limit)) break;
        int timeout = exited ? static_cast<int>(quiet.count()) : -1;
        int ready = ::poll(fds, count, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            events->push({ProcessEvent::Kind::error, "poll child output: " + os_error_text(errno), {}, {}});
            break;
        }
        if (ready == 0) break;  // the child has ended and its pipes are quiet
        for (int k = 0; k < count; ++k) {
            if (fds[k].revents == 0) continue;
            int i = index_of[k];
            if (i == 2) {
                // What the child started in its group goes with it. Only this thread reaps,
                // so the group id is still the child's.
                state->child->signal_group(SIGKILL);
                exited = true;
                exited_at = Clock::now();
                continue;
            }
            ssize_t n = ::read(streams[i]->get(), buffer.data(), buffer.size());
            if (n > 0) {
                splitters[i].feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)), emit_piece(i));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                if (n < 0)
                    events->push({ProcessEvent::Kind::error, "read child output: " + os_error_text(errno), {}, {}});
                splitters[i].flush(emit_piece(i));
                streams[i]->reset();
            }
        }
    }
    for (int i = 0; i < 2; ++i) splitters[i].flush(emit_piece(i));
    out.reset();
    err.reset();

    ProcessEvent end{ProcessEvent::Kind::terminated, {}, {}, {}};
    if (auto status = state->child->reap()) {
        end.code = status->code;
        end.signal = status->signal;
    } else {
        events->push({ProcessEvent::Kind::error, "wait for child: " + status.error().message(), {}, {}});
    }
    events->push(std::move(end));
    events->close();
}

class Child final : public ChildProcess {
public:
    Child(std::shared_ptr<ChildState> state, UniqueFd stdin_fd) : state_(std::move(state)), stdin_(std::move(stdin_fd)) {}

    int pid() const override { return state_->child->pid(); }

    Result<> write(std::string_view bytes) override {
        std::lock_guard lock(write_mutex_);  // one writer at a time: lines never interleave
        while (!bytes.empty()) {
            ssize_t n = ::write(stdin_.get(), bytes.data(), bytes.size());
            if (n > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
                continue;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN) return fail(os_error_text(errno));
            pollfd fds[2] = {{stdin_.get(), POLLOUT, 0}, {state_->cancel.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return fail(os_error_text(errno));
            if (fds[1].revents != 0) return fail(os_error_text(EPIPE));
        }
        return {};
    }

    Result<> kill() override {
        std::uint64_t one = 1;
        [[maybe_unused]] auto woken = ::write(state_->cancel.get(), &one, sizeof one);
        ChildHandle& child = *state_->child;
        Result<> sent;
        // Not yet reaped, so the group id is still this child's: the whole group goes.
        bool running = child.while_unreaped([&] {
            ::killpg(child.pid(), SIGKILL);
            sent = child.signal(SIGKILL);
        });
        if (!running) return fail(os_error_text(ESRCH));
        return sent;
    }

private:
    std::shared_ptr<ChildState> state_;
    std::mutex write_mutex_;
    UniqueFd stdin_;
};

void ignore_sigpipe_once() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace

ProcessCommand program_command(std::filesystem::path program) { return ProcessCommand{std::move(program), {}, {}, {}}; }

std::optional<ProcessEvent> ProcessEvents::next() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return closed_ || !queue_.empty(); });
    if (queue_.empty()) return std::nullopt;
    ProcessEvent e = std::move(queue_.front());
    queue_.pop_front();
    queued_bytes_ -= e.data.size();
    lock.unlock();
    drained_.notify_one();
    return e;
}

void ProcessEvents::push(ProcessEvent event) {
    {
        std::unique_lock lock(mutex_);
        drained_.wait(lock, [this] { return queued_bytes_ <= max_queued_output; });
        queued_bytes_ += event.data.size();
        queue_.push_back(std::move(event));
    }
    ready_.notify_one();
}

void ProcessEvents::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_all();
}

Result<SpawnedProcess> spawn_process(const ProcessCommand& command) {
    ignore_sigpipe_once();
    UniqueFd cancel(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (cancel.get() < 0) return fail(os_error_text(errno));

    LaunchOptions options;
    options.program = command.program;
    options.args = command.args;
    options.search_path = true;
    options.env_added = command.env;
    options.env_removed = command.env_removed;
    options.in = options.out = options.err = Stream::pipe;
    options.grouping = Grouping::own_group;
    options.signal_defaults = SignalDefaults::broken_pipe;
    options.close_from_3 = true;
    auto launched = TRY(launch(options));
    ::fcntl(launched.in.get(), F_SETFL, ::fcntl(launched.in.get(), F_GETFL) | O_NONBLOCK);

    auto state = std::make_shared<ChildState>();
    state->child = std::move(launched.child);
    state->cancel = std::move(cancel);
    auto events = std::make_shared<ProcessEvents>();
    std::thread(read_child, state, std::move(launched.out), std::move(launched.err), events).detach();
    return SpawnedProcess{std::make_shared<Child>(state, std::move(launched.in)), events};
}

}  // namespace meshlo::platform
