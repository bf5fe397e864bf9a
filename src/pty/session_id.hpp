#pragma once
// The ids of terminal sessions, unique within a run.
#include <string>

namespace meshlo::pty {

// "pty-" and the nanoseconds since 1970 (0 for a clock set earlier). Two sessions made in
// the same nanosecond still get different ids: a repeated number is moved on by one.
std::string new_session_id();

}  // namespace meshlo::pty
