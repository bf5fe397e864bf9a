#pragma once
// Runs a child program to its end and captures what it prints: the program and its
// arguments apart (no shell), standard input empty, both output streams captured, the
// program's own environment and current folder. Every wait is bounded: after the time-out
// the child's whole process group is killed.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace meshlo::platform {

struct ChildOptions {
    std::chrono::milliseconds timeout{30'000};
    std::size_t max_stream_bytes = 4uz * 1024 * 1024;  // kept per stream; the rest is read and dropped
};

struct ChildOutput {
    int exit_code = -1;  // -1 when the child ended by a signal
    std::string out;     // raw bytes of standard output
    std::string err;     // raw bytes of standard error
};

// Fails with the OS text when the program cannot be started ("No such file or directory
// (os error 2)"), or with "command [\"a\", \"b\"] timed out" after the time-out.
Result<ChildOutput> run_child(const std::string& program, const std::vector<std::string>& args,
                              const ChildOptions& options = {});

// UTF-16 little-endian when more than a quarter of the bytes are zero bytes at odd
// positions, else UTF-8; bad sequences become U+FFFD. Never fails.
std::string decode_command_output(std::string_view bytes);

enum class OutputDecoding { utf8, command_output };

// The answer rule: the trimmed standard output when it is not empty, else the trimmed
// standard error; none unless the exit code is 0 and that text is non-empty.
std::optional<std::string> usable_answer(const ChildOutput& output, OutputDecoding decoding);

}  // namespace meshlo::platform
