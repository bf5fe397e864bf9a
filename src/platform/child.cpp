#include "platform/child.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

#include "base/text.hpp"
#include "platform/launch.hpp"

namespace meshlo::child {

namespace {

// Reads both streams until both close or the deadline passes; false on time-out.
bool drain(UniqueFd& out_fd, UniqueFd& err_fd, Output& output, const Options& options) {
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    char buffer[65536];
    UniqueFd* fds[2] = {&out_fd, &err_fd};
    std::string* sinks[2] = {&output.out, &output.err};
    while (out_fd || err_fd) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd polls[2];
        nfds_t count = 0;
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
            std::size_t room = options.max_stream_bytes - std::min(sink.size(), options.max_stream_bytes);
            sink.append(buffer, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
        }
    }
    return true;
}

}  // namespace

std::string quoted_arg_list(const std::vector<std::string>& args) {
    std::string s = "[";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) s += ", ";
        s += '"' + args[i] + '"';
    }
    return s + "]";
}

Result<Output> run(const std::string& program, const std::vector<std::string>& args, const Options& options) {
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
    Output output;
    bool timed_out = !drain(launched.out, launched.err, output, options);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!timed_out && !child.wait_exit(std::max(left, std::chrono::milliseconds(0)))) timed_out = true;
    if (timed_out) child.signal_group(SIGKILL);
    auto status = child.reap();
    if (timed_out) return fail("command " + quoted_arg_list(args) + " timed out");
    output.exit_code = status && status->code ? *status->code : -1;
    return output;
}

namespace {

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string lossy_utf16le(std::string_view bytes) {
    std::string out;
    std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t i) {
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    };
    for (std::size_t i = 0; i < units; ++i) {
        char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
            char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            append_utf8(out, c);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

}  // namespace

std::string decode_command_output(std::string_view bytes) {
    if (bytes.size() < 2) return text::lossy_utf8(bytes);
    std::size_t even = bytes.size() - bytes.size() % 2;
    std::size_t zeros = 0;
    for (std::size_t i = 1; i < even; i += 2)
        if (bytes[i] == '\0') ++zeros;
    if (zeros > bytes.size() / 4) return lossy_utf16le(bytes);
    return text::lossy_utf8(bytes);
}

std::optional<std::string> usable_answer(const Output& output, Decoding decoding) {
    auto decode = [&](const std::string& bytes) {
        return decoding == Decoding::utf8 ? text::lossy_utf8(bytes) : decode_command_output(bytes);
    };
    std::string out = text::trimmed(decode(output.out));
    std::string answer = out.empty() ? text::trimmed(decode(output.err)) : out;
    if (output.exit_code != 0 || answer.empty()) return std::nullopt;
    return answer;
}

}  // namespace meshlo::child
