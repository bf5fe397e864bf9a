/*
 * Starts a program with no input, gathers its two output streams until they close, then collects
 * its exit code, under a time-out. run_child launches, lets drain empty the pipes, waits for the
 * exit and only then reaps. The raw bytes it returns can go on to usable_answer, which picks the
 * stream that counts as the reply and turns it into text.
 */
#include "platform/child.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

#include "base/text.hpp"
#include "platform/launch.hpp"

namespace meshlo::platform {

namespace {

// Reads both streams until both close or the deadline passes; false on time-out.
bool drain(UniqueFd& out_fd, UniqueFd& err_fd, ChildOutput& output, const ChildOptions& options) {
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    char buffer[65536];
    UniqueFd* fds[2] = {&out_fd, &err_fd};
    std::string* sinks[2] = {&output.out, &output.err};
    while (out_fd || err_fd) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd polls[2];
        nfds_t count = 0;
        // Closed streams are left out of polls, so which maps a slot back to its stream: with only
        // standard error open, slot 0 has which[0] = 1.
        int which[2];
        for (int i = 0; i < 2; ++i) {
            if (!*fds[i]) continue;
            polls[count] = {fds[i]->get(), POLLIN, 0};
            which[count++] = i;
        }
        int ready = ::poll(polls, count, static_cast<int>(std::min<long long>(left.count(), 1'000'000)));
        if (ready < 0 && errno != EINTR) return false;
        for (nfds_t k = 0; ready > 0 && k < count; ++k) {
            if (!(polls[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            int i = which[k];
            ssize_t n = ::read(fds[i]->get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                fds[i]->reset();
                continue;
            }
            std::string& sink = *sinks[i];
            // Once the limit is reached room is 0 and the bytes are dropped, but reading goes on,
            // since a child facing a full pipe would block. With a limit of 100 and 90 kept, a
            // read of 30 appends 10.
            std::size_t room = options.max_stream_bytes - std::min(sink.size(), options.max_stream_bytes);
            sink.append(buffer, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
        }
    }
    return true;
}

}  // namespace

Result<ChildOutput> run_child(const std::string& program, const std::vector<std::string>& args,
                              const ChildOptions& options) {
    platform::LaunchOptions launch_options;
    launch_options.program = program;
    launch_options.args = args;
    launch_options.in = platform::Stream::null;
    launch_options.out = launch_options.err = platform::Stream::pipe;
    // Its own process group, so a time-out can end grandchildren too.
    launch_options.grouping = platform::Grouping::own_group;
    auto launched = TRY(platform::launch(launch_options));

    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    auto& child = *launched.child;
    ChildOutput output;
    // Draining comes before waiting: a child with more to print than a pipe holds cannot exit
    // until someone reads.
    bool timed_out = !drain(launched.out, launched.err, output, options);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!timed_out && !child.wait_exit(std::max(left, std::chrono::milliseconds(0)))) timed_out = true;
    // The kill must come before reap, which would otherwise wait for a child that is still running
    // and after which signal_group does nothing.
    if (timed_out) child.signal_group(SIGKILL);
    auto status = child.reap();
    if (timed_out) return fail("command " + text::quoted_list(args) + " timed out");
    std::optional<int> code = status ? status->code : std::nullopt;
    output.exit_code = code.value_or(-1);
    return output;
}

std::string decode_command_output(std::string_view bytes) {
    if (bytes.size() < 2) return text::lossy_utf8(bytes);
    std::size_t even = bytes.size() - bytes.size() % 2;
    std::size_t zeros = 0;
    for (std::size_t i = 1; i < even; i += 2)
        if (bytes[i] == '\0') ++zeros;
    // "hi" as UTF-16LE is 68 00 69 00: two zeros at odd positions against 4 / 4 = 1, so it is
    // taken as UTF-16.
    if (zeros > bytes.size() / 4) return text::lossy_utf16le(bytes);
    return text::lossy_utf8(bytes);
}

std::optional<std::string> usable_answer(const ChildOutput& output, OutputDecoding decoding) {
    auto decode = [&](const std::string& bytes) {
        return decoding == OutputDecoding::utf8 ? text::lossy_utf8(bytes) : decode_command_output(bytes);
    };
    std::string out = text::trimmed(decode(output.out));
    std::string answer = out.empty() ? text::trimmed(decode(output.err)) : out;
    if (output.exit_code != 0 || answer.empty()) return std::nullopt;
    return answer;
}

}  // namespace meshlo::platform
