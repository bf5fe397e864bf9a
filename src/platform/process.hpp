#pragma once
// The process-spawn facility: starts a program with three piped standard streams in a
// process group of its own, delivers what it writes as ordered events, and hands out a
// handle that writes to its standard input and ends it. When the program ends, however it
// ends, what is left of its process group is killed.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "platform/launch.hpp"

namespace meshlo::platform {

// Output is delivered in pieces of at most this many bytes.
inline constexpr std::size_t max_output_piece = 64uz * 1024;

// The launch of `program`, found through PATH when it holds no slash. The caller adds the
// arguments and the environment changes (`args`, `env_added`, `env_removed`);
// `spawn_process` sets the streams, the process group and the signals.
LaunchOptions program_command(std::filesystem::path program);

struct ProcessEvent {
    enum class Kind { stdout_bytes, stderr_bytes, error, terminated };
    Kind kind;
    std::string data;           // the bytes of an output piece, or the error text
    std::optional<int> code;    // terminated: the exit code, when the child exited
    std::optional<int> signal;  // terminated: the signal, when one ended it
};

// The receiving end of a child's events, in the order they happened: output pieces (each
// ends after a line feed, after a lone carriage return, at the end of a stream, or at
// `max_output_piece` bytes), error texts, and one termination event last.
// The receiver must be drained: while more than `max_queued_output` bytes of output (or
// more than `max_queued_events` events) wait, reading stops, so a child that writes faster
// than its output is handled waits for it.
class ProcessEvents {
public:
    static constexpr std::size_t max_queued_output = 4uz * 1024 * 1024;
    static constexpr std::size_t max_queued_events = 4096;

    // Waits for the next event; none once the termination event has been taken.
    std::optional<ProcessEvent> next();
    // Waits for the next event and takes it with every other event queued behind it; empty
    // once the termination event has been taken.
    std::vector<ProcessEvent> next_all();
    // Waits until an event is queued or the queue closes; false when `deadline` came first.
    bool wait_until(std::chrono::steady_clock::time_point deadline);
    // Hands the storage of handled events back for new output (optional), so that a
    // chatty child costs no allocation per piece.
    void give_back(std::vector<ProcessEvent>& handled);

    // Wait while the queued output is over the limit. `push_all` moves the events out of
    // `events` (its capacity kept for the next batch) and the buffers given back into `spares`.
    void push(ProcessEvent event);
    void push_all(std::vector<ProcessEvent>& events, std::vector<std::string>* spares = nullptr);
    void close();

private:
    std::mutex mutex_;
    std::condition_variable ready_, drained_;
    // Spare buffers kept: at most this much in all.
    static constexpr std::size_t max_spares = 2 * max_queued_events, max_spare_capacity = 2 * max_output_piece,
                                 max_spare_bytes = 2uz * 1024 * 1024;
    std::size_t spare_bytes_ = 0;
    std::vector<ProcessEvent> queue_;  // taken from `head_` on
    std::size_t head_ = 0;
    std::vector<ProcessEvent> spare_queue_;
    std::vector<std::string> spares_;
    std::size_t queued_bytes_ = 0;
    bool closed_ = false;
};

// The handle of a running child. Dropping it closes the child's standard input and lets
// the child run on.
class ChildProcess {
public:
    virtual ~ChildProcess() = default;
    virtual int pid() const = 0;
    // Writes the whole buffer, waiting while the pipe is full. Fails with the OS text
    // ("Broken pipe (os error 32)"), also when `kill` ends the child during the wait.
    virtual Result<> write(std::string_view bytes) = 0;
    // Ends the child and every process of its group at once.
    virtual Result<> kill() = 0;
};

struct SpawnedProcess {
    std::shared_ptr<ChildProcess> child;
    std::shared_ptr<ProcessEvents> events;
};

// Starts the command. The error is the OS text of the failed start.
Result<SpawnedProcess> spawn_process(LaunchOptions command);

}  // namespace meshlo::platform
