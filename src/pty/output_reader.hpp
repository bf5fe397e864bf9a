#pragma once
// The reader thread of one terminal session: the shell's output to the page.
#include <chrono>
#include <memory>
#include <string>

#include "app/app.hpp"
#include "pty/pty_state.hpp"

namespace meshlo::pty {

// How long the reader waits for the page to listen to a new session's output before it
// starts reading; meanwhile the kernel keeps what the shell writes.
inline constexpr auto listener_wait = std::chrono::seconds(2);

// The body of a session's reader thread: forwards each read (at most 4,096 bytes) as
// "terminal://out:<id>" and ends with "terminal://exit:<id>".
void pty_output_reader(App& app, const std::string& id, std::shared_ptr<PtySession> session);

}  // namespace meshlo::pty
