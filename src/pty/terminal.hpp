#pragma once
// The terminal commands' bodies.
#include <cstdint>
#include <string>

#include "app/app.hpp"
#include "base/error.hpp"
#include "config/settings_store.hpp"
#include "pty/pty_state.hpp"

namespace meshlo::pty {

// Starts the login shell in the approved workspace on a new terminal of rows x cols and
// answers the session id; its output follows as events.
Result<std::string> terminal_open(App& app, std::uint16_t cols, std::uint16_t rows, PtyState& state,
                                  const config::SettingsStore& settings);
// Sends `data` to the shell unchanged.
Result<> terminal_write(const PtyState& state, const std::string& id, const std::string& data);
Result<> terminal_resize(const PtyState& state, const std::string& id, std::uint16_t cols, std::uint16_t rows);
// Removes the session and hangs its shell up; an unknown id is no error.
void terminal_close(PtyState& state, const std::string& id);

// Closes every session and waits, bounded, until their readers and shells are gone.
void close_all_sessions(PtyState& state);
// Removes every session and hangs its shell up at once; the shells are ended and reaped on
// the task pool, so this never blocks.
void hang_up_all_sessions(PtyState& state);

}  // namespace meshlo::pty
