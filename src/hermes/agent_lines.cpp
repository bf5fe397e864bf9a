/*
 * Turns each line of agent output into a raw event and, when the line parses as JSON with a known
 * type, a second event for that type. The raw event is emitted first and does not depend on
 * parsing, so plain text still reaches the page. The handler reuses its buffers between lines, so
 * each one is cleared or overwritten before use.
 */
#include "hermes/agent_lines.hpp"

#include "base/json_escape.hpp"
#include "base/text.hpp"

namespace meshlo::hermes {

namespace {

const std::string raw_event = "hermes://raw";
const std::string response_event = "hermes://response-partial";
const std::string tool_start_event = "hermes://tool-start";
const std::string tool_output_event = "hermes://tool-output";
const std::string tool_end_event = "hermes://tool-end";

}  // namespace

std::vector<std::string> split_agent_output_lines(PendingOutput& pending, std::string_view chunk) {
    std::vector<std::string> lines;
    // Each line is copied because its view may point into the pending text, which is cleared once
    // the callback returns.
    for_each_agent_output_line(pending, chunk, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

// Several type names share one event, for example "assistant" and "content_block_delta". The
// pointer returned is to a string that lives as long as the program, so callers may keep it.
const std::string* typed_event_for(std::string_view type) {
    if (type == "response" || type == "assistant" || type == "content_block_delta") return &response_event;
    if (type == "tool_use" || type == "tool_call" || type == "tool_start") return &tool_start_event;
    if (type == "tool_result" || type == "tool_output") return &tool_output_event;
    if (type == "tool_end" || type == "tool_finished") return &tool_end_event;
    if (type == "error") return &error_event;
    return nullptr;
}

// Message "m" from source "s" gives {"message":"m","source":"s","type":"error"}.
std::string error_event_payload(std::string_view message, std::string_view source) {
    std::string payload = "{\"message\":";
    json::append_quoted(payload, message);
    payload += ",\"source\":";
    json::append_quoted(payload, source);
    payload += ",\"type\":\"error\"}";
    return payload;
}

AgentLineHandler::AgentLineHandler(App& app, const std::vector<std::string>& secrets)
    : app_(app), mask_(secrets), reader_(max_json_depth) {}

void AgentLineHandler::handle(std::string_view line) {
    std::string_view trimmed = text::trim(line);
    if (trimmed.empty()) return;
    redact_agent_line(trimmed, mask_, masked_);
    payload_.clear();
    json::append_quoted(payload_, masked_);
    app_.emit(raw_event, payload_);
    // The line itself is parsed, not its masked copy.
    if (!reader_.read(trimmed)) {
        repaired_.assign(trimmed);
        if (!json::replace_lone_surrogate_escapes(repaired_) || !reader_.read(repaired_)) return;
    }
    auto type = reader_.root_string("type");
    if (!type) return;
    const std::string* event = typed_event_for(*type);
    if (!event) return;
    payload_.clear();
    reader_.write_sorted(payload_);
    app_.emit(*event, payload_);
}

// Builds the mask and reader anew for each call, so a stream of lines is better served by one
// handler kept throughout.
void handle_agent_line(App& app, std::string_view line, const std::vector<std::string>& secrets) {
    AgentLineHandler(app, secrets).handle(line);
}

}  // namespace meshlo::hermes
