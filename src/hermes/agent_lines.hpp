#pragma once
// Agent standard-output lines: assembly from pieces and the events of one line.
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "base/json_fast_reader.hpp"
#include "hermes/redact.hpp"

namespace meshlo::hermes {

// The pending output never grows past this many bytes.
inline constexpr std::size_t max_pending_output = 16uz * 1024 * 1024;
// JSON nested deeper than this is not parsed.
inline constexpr std::size_t max_json_depth = 128;

inline constexpr std::string_view overlong_line_notice =
    R"({"type":"error","source":"meshlo","message":"raw line exceeded buffer cap; dropped"})";

// The standard output's unfinished line.
struct PendingOutput {
    std::string text;       // holds no line feed between two chunks
    bool dropping = false;  // the line under way went over the cap: skip to its line feed
};

// Appends `chunk` to `pending` and hands each completed line, without its terminators, to
// `on_line`. An unfinished line over the cap is dropped whole, up to its line feed, and the
// notice handed over once in its place. Lines that lie wholly inside `chunk` are not copied.
template <class OnLine>
void for_each_agent_output_line(PendingOutput& pending, std::string_view chunk, OnLine&& on_line) {
    if (pending.dropping) {
        std::size_t lf = chunk.find('\n');
        if (lf == std::string_view::npos) return;
        pending.dropping = false;
        chunk.remove_prefix(lf + 1);
    }
    if (pending.text.size() + chunk.size() > max_pending_output) {
        // The pending text holds no line feed, so the unfinished line ends at the chunk's first.
        std::size_t lf = chunk.find('\n');
        pending.text.clear();
        pending.dropping = lf == std::string_view::npos;
        chunk = pending.dropping ? std::string_view() : chunk.substr(lf + 1);
        on_line(overlong_line_notice);
    }
    auto without_terminators = [](std::string_view line) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        return line;
    };
    std::size_t lf = chunk.find('\n');
    if (lf == std::string_view::npos) {
        pending.text.append(chunk);
        return;
    }
    if (!pending.text.empty()) {
        pending.text.append(chunk.substr(0, lf));
        on_line(without_terminators(pending.text));
        pending.text.clear();
    } else {
        on_line(without_terminators(chunk.substr(0, lf)));
    }
    for (std::size_t start = lf + 1;; start = lf + 1) {
        lf = chunk.find('\n', start);
        if (lf == std::string_view::npos) {
            pending.text.assign(chunk.substr(start));
            return;
        }
        on_line(without_terminators(chunk.substr(start, lf - start)));
    }
}

// The same, the lines collected (for tests).
std::vector<std::string> split_agent_output_lines(PendingOutput& pending, std::string_view chunk);

// Turns lines into events: "hermes://raw" with the masked line, then the typed event its
// `type` names. Keeps its buffers and its reader from line to line.
class AgentLineHandler {
public:
    // `secrets` are the values this program gave the agent, masked in the raw copy too.
    AgentLineHandler(App& app, const std::vector<std::string>& secrets);
    void handle(std::string_view line);
    const SecretMask& mask() const { return mask_; }

private:
    App& app_;
    SecretMask mask_;
    json::FastReader reader_;
    std::string masked_, payload_, repaired_;
};

// One line through a handler of its own (for tests).
void handle_agent_line(App& app, std::string_view line, const std::vector<std::string>& secrets = {});

// The event a line's `type` maps to, or null.
const std::string* typed_event_for(std::string_view type);

// The event of errors: the agent's, and the pump's own reports.
inline const std::string error_event = "hermes://error";

// The error object of the pump's own reports, keys in byte order.
std::string error_event_payload(std::string_view message, std::string_view source);

}  // namespace meshlo::hermes
