#include "platform/process.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iterator>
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
        // Without an unfinished piece, pieces are cut from `bytes` directly.
        if (!pending_.empty()) {
            pending_.append(bytes);
            bytes = pending_;
        }
        std::size_t start = 0;
        while (start < bytes.size()) {
            std::string_view rest = bytes.substr(start);
            std::size_t end = piece_end(rest);
            if (end == 0) break;
            emit(rest.substr(0, end));
            start += end;
        }
        if (bytes.data() == pending_.data())
            pending_.erase(0, start);
        else
            pending_.assign(bytes.substr(start));
    }
    template <class Emit>
    void flush(Emit&& emit) {
        if (pending_.empty()) return;
        emit(std::string_view(pending_));
        pending_.clear();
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
void read_child(const std::shared_ptr<ChildState>& state, UniqueFd out, UniqueFd err,
                std::shared_ptr<ProcessEvents> events) {
    using Clock = std::chrono::steady_clock;
    // Once the child has ended, output still in the pipes is read until the pipes close or
    // stay quiet, so a grandchild holding them open cannot delay the termination for long.
    constexpr auto quiet = std::chrono::milliseconds(50);
    constexpr auto drain_limit = std::chrono::milliseconds(500);

    PieceSplitter splitters[2];
    UniqueFd* streams[2] = {&out, &err};
    const ProcessEvent::Kind kinds[2] = {ProcessEvent::Kind::stdout_bytes, ProcessEvent::Kind::stderr_bytes};
    // What one pass over the streams yields is handed over at once: one wake-up, not one per line.
    // Pieces are written into buffers the receiver gave back, rather than each allocated
    // here and freed on the receiver's thread.
    std::vector<ProcessEvent> batch;
    std::vector<std::string> spares;
    auto emit_piece = [&](int i) {
        return [&, kind = kinds[i]](std::string_view piece) {
            std::string data;
            if (!spares.empty()) {
                data = std::move(spares.back());
                spares.pop_back();
            }
            data.assign(piece);
            batch.push_back({kind, std::move(data), {}, {}});
        };
    };
    auto hand_over = [&] {
        if (!batch.empty()) events->push_all(batch, &spares);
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
                    batch.push_back({ProcessEvent::Kind::error, "read child output: " + os_error_text(errno), {}, {}});
                splitters[i].flush(emit_piece(i));
                streams[i]->reset();
            }
        }
        hand_over();
    }
    for (int i = 0; i < 2; ++i) splitters[i].flush(emit_piece(i));
    hand_over();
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
    Child(std::shared_ptr<ChildState> state, UniqueFd stdin_fd)
        : state_(std::move(state)), stdin_(std::move(stdin_fd)) {}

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
            if (errno != EAGAIN) return fail_os(errno);
            pollfd fds[2] = {{stdin_.get(), POLLOUT, 0}, {state_->cancel.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return fail_os(errno);
            if (fds[1].revents != 0) return fail_os(EPIPE);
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
        if (!running) return fail_os(ESRCH);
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

LaunchOptions program_command(std::filesystem::path program) {
    LaunchOptions command;
    command.program = std::move(program);
    command.search_path = true;
    return command;
}

std::optional<ProcessEvent> ProcessEvents::next() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return closed_ || head_ < queue_.size(); });
    if (head_ == queue_.size()) return std::nullopt;
    ProcessEvent e = std::move(queue_[head_++]);
    if (head_ == queue_.size()) {
        queue_.clear();
        head_ = 0;
    }
    queued_bytes_ -= e.data.size();
    lock.unlock();
    drained_.notify_one();
    return e;
}

std::vector<ProcessEvent> ProcessEvents::next_all() {
    std::vector<ProcessEvent> taken;
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return closed_ || head_ < queue_.size(); });
    taken.swap(queue_);
    queue_.swap(spare_queue_);
    taken.erase(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
    queued_bytes_ = 0;
    lock.unlock();
    drained_.notify_one();
    return taken;
}

bool ProcessEvents::wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return ready_.wait_until(lock, deadline, [this] { return closed_ || head_ < queue_.size(); });
}

void ProcessEvents::give_back(std::vector<ProcessEvent>& handled) {
    std::lock_guard lock(mutex_);
    for (auto& event : handled) {
        std::size_t capacity = event.data.capacity();
        if (spares_.size() >= max_spares) break;
        if (capacity > max_spare_capacity || spare_bytes_ + capacity > max_spare_bytes) continue;
        spare_bytes_ += capacity;
        event.data.clear();
        spares_.push_back(std::move(event.data));
    }
    handled.clear();
    if (handled.capacity() > spare_queue_.capacity()) handled.swap(spare_queue_);
}

void ProcessEvents::push(ProcessEvent event) {
    std::vector<ProcessEvent> one;
    one.push_back(std::move(event));
    push_all(one);
}

void ProcessEvents::push_all(std::vector<ProcessEvent>& events, std::vector<std::string>* spares) {
    {
        std::unique_lock lock(mutex_);
        drained_.wait(
            lock, [this] { return queued_bytes_ <= max_queued_output && queue_.size() - head_ <= max_queued_events; });
        for (auto& event : events) {
            queued_bytes_ += event.data.size();
            queue_.push_back(std::move(event));
        }
        if (spares && !spares_.empty()) {
            if (spares->empty())
                spares->swap(spares_);  // the usual case: no copying
            else
                std::move(spares_.begin(), spares_.end(), std::back_inserter(*spares));
            spares_.clear();
            spare_bytes_ = 0;
        }
    }
    events.clear();
    ready_.notify_one();
}

void ProcessEvents::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_all();
}

Result<SpawnedProcess> spawn_process(LaunchOptions options) {
    ignore_sigpipe_once();
    UniqueFd cancel(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (cancel.get() < 0) return fail_os(errno);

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
