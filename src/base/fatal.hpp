#pragma once
// The fatal exit: for a state the program cannot go on from. It prints the text as a line on
// standard error and ends the process at once with code 101, running no exit handlers.
#include <string_view>

namespace meshlo {

inline constexpr int fatal_exit_code = 101;

[[noreturn]] void fatal_exit(std::string_view text);

}  // namespace meshlo
