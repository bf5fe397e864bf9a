/*
 * Opens, feeds, resizes and closes shells on pseudo terminals. An open session is shared by the
 * state's map and a detached reader thread, so closing takes it out of the map and hangs the shell
 * up, while the reader lets go in its own time. Writes and resizes look the session up first, then
 * work under its lock.
 */
#include "pty/terminal.hpp"

#include <system_error>
#include <thread>

#include "base/tasks.hpp"
#include "config/workspace_root.hpp"
#include "pty/output_reader.hpp"
#include "pty/session_id.hpp"

namespace meshlo::pty {

Result<std::string> terminal_open(App& app, std::uint16_t cols, std::uint16_t rows, PtyState& state,
                                  const config::SettingsStore& settings) {
    auto root = config::approved_workspace_root(config::current_settings(settings));
    if (!root) return fail("no workspace folder approved (Settings -> Provider -> Workspace folder)");

    auto terminal = platform::PseudoTerminal::open({rows, cols});
    if (!terminal) return fail("openpty: " + terminal.error().message());
    auto killer = terminal->spawn(platform::login_shell_command(*root));
    if (!killer) return fail("spawn shell: " + killer.error().message());
    // From here on a failure drops the killer, which ends and reaps the shell.
    auto writer = terminal->take_writer();
    if (!writer) return fail("pty writer: " + writer.error().message());

    std::string id = new_session_id();
    auto session = std::make_shared<PtySession>(state.hold_for_new_session(), std::move(*terminal), std::move(*writer),
                                                std::move(*killer));
    // Stored before the reader starts, so the id can be looked up by the time its first event goes
    // out.
    state.insert(id, session);
    try {
        // The id and session are copied into the thread, but `app` is only referenced and must
        // outlive it.
        std::thread([&app, id, session] { pty_output_reader(app, id, session); }).detach();
    } catch (const std::system_error& e) {
        // Without a reader nobody would follow the output, so the insertion is undone and the
        // shell hung up.
        state.remove(id);
        session->killer->hang_up();
        return fail(std::string("start terminal reader: ") + e.what());
    }
    return id;
}

Result<> terminal_write(const PtyState& state, const std::string& id, const std::string& data) {
    auto session = TRY(find_pty_session(state, id));
    // Held for the whole write: a blocked one delays other writes and resizes of this session, but
    // not its closing.
    std::lock_guard lock(session->mutex);
    if (auto written = session->writer.write_all(data); !written) return fail("pty write", written.error());
    return {};
}

Result<> terminal_resize(const PtyState& state, const std::string& id, std::uint16_t cols, std::uint16_t rows) {
    auto session = TRY(find_pty_session(state, id));
    std::lock_guard lock(session->mutex);
    if (auto resized = session->terminal.resize({rows, cols}); !resized)
        return fail("pty resize: " + resized.error().message());
    return {};
}

void terminal_close(PtyState& state, const std::string& id) {
    // The map lock is gone before the shell is touched; no session lock is needed at all.
    if (auto session = state.remove(id)) session->killer->hang_up();
}

void close_all_sessions(PtyState& state) {
    hang_up_all_sessions(state);
    // The result is ignored, so shutdown goes on after the time limit even if a session is still
    // held.
    state.wait_released(platform::ShellKiller::grace + std::chrono::seconds(2));
}

void hang_up_all_sessions(PtyState& state) {
    auto sessions = state.remove_all();
    for (auto& session : sessions) session->killer->hang_up();
    // The last holder of a session waits for its shell to end.
    auto released = tasks::spawn([sessions = std::move(sessions)]() mutable { sessions.clear(); });
    (void)released;
}

}  // namespace meshlo::pty
