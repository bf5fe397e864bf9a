/*
 * Pumps one terminal's output to the page: clones a reader from the session, gives the page time
 * to listen, then turns each read into valid text and emits it until the output ends. The exit
 * event comes after all output, or alone when no reader could be cloned. Text cut at a read's end
 * is held in `chunks`, so events may not match reads one to one.
 */
#include "pty/output_reader.hpp"

#include <array>
#include <thread>

#include "base/json.hpp"
#include "base/json_escape.hpp"
#include "pty/utf8_chunks.hpp"

namespace meshlo::pty {

namespace {

// A failed emission is ignored; the reader goes on.
template <class Payload>
void emit_quietly(App& app, const std::string& event, const Payload& payload) {
    try {
        app.emit(event, payload);
    } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): dropping the event is the handling
    }
}

void wait_for_listener(const App& app, const std::string& event, const platform::PtyReader& reader) {
    auto deadline = std::chrono::steady_clock::now() + listener_wait;
    while (!app.has_listener(event) && !reader.hung_up() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace

void pty_output_reader(App& app, const std::string& id, std::shared_ptr<PtySession> session) {
    const std::string out_event = "terminal://out:" + id;
    const std::string exit_event = "terminal://exit:" + id;

    // The session lock covers the cloning only; the reads below run without it, so writes and
    // resizes are not held up by a silent shell.
    auto reader = [&] {
        std::lock_guard lock(session->mutex);
        return session->terminal.clone_reader();
    }();
    if (!reader) {
        emit_quietly(app, exit_event,
                     json::Value{{"code", -1}, {"error", "clone reader: " + reader.error().message()}});
        return;
    }

    wait_for_listener(app, out_event, *reader);
    Utf8Chunks chunks;
    std::array<char, 64uz * 1024> buffer;
    for (;;) {
        auto n = reader->read(buffer);
        if (!n || *n == 0) break;  // a read failure ends the output like its end does
        std::string text = chunks.take(std::string_view(buffer.data(), *n));
        if (!text.empty()) emit_quietly(app, out_event, json::quoted(text));
    }
    if (std::string rest = chunks.finish(); !rest.empty()) emit_quietly(app, out_event, json::quoted(rest));
    session->killer->reap_once_ended(std::chrono::milliseconds(500));
    // The code is a constant, not the shell's own exit status.
    emit_quietly(app, exit_event, json::Value{{"code", 0}});
}

}  // namespace meshlo::pty
