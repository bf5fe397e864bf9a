#include "hermes/agent_lines.hpp"

#include "base/json.hpp"
#include "base/text.hpp"
#include "hermes/redact.hpp"

namespace meshlo::hermes {

std::vector<std::string> split_agent_output_lines(std::string& pending, std::string_view chunk) {
    std::vector<std::string> lines;
    pending.append(chunk);
    if (pending.size() > max_pending_output) {
        std::size_t lf = pending.find('\n');
        if (lf == std::string::npos) pending.clear();
        else pending.erase(0, lf + 1);
        lines.emplace_back(overlong_line_notice);
    }
    std::size_t start = 0;
    for (std::size_t lf = pending.find('\n'); lf != std::string::npos; lf = pending.find('\n', start)) {
        std::size_t end = lf;
        while (end > start && (pending[end - 1] == '\r' || pending[end - 1] == '\n')) --end;
        lines.emplace_back(pending, start, end - start);
        start = lf + 1;
    }
    pending.erase(0, start);
    return lines;
}

std::string_view typed_event_for(std::string_view type) {
    if (type == "response" || type == "assistant" || type == "content_block_delta") return "hermes://response-partial";
    if (type == "tool_use" || type == "tool_call" || type == "tool_start") return "hermes://tool-start";
    if (type == "tool_result" || type == "tool_output") return "hermes://tool-output";
    if (type == "tool_end" || type == "tool_finished") return "hermes://tool-end";
    if (type == "error") return "hermes://error";
    return {};
}

bool json_nesting_exceeds(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

std::string error_event_payload(std::string_view message, std::string_view source) {
    json::Value payload = json::Value::object();
    payload["message"] = std::string(message);
    payload["source"] = std::string(source);
    payload["type"] = "error";
    return json::compact(payload);
}

void handle_agent_line(App& app, std::string_view line, const std::vector<std::string>& secrets) {
    std::string_view trimmed = text::trim(line);
    if (trimmed.empty()) return;
    app.emit("hermes://raw", json::compact(json::Value(redact_agent_line(trimmed, secrets))));
    if (json_nesting_exceeds(trimmed, max_json_depth)) return;
    auto parsed = json::Value::parse(trimmed, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return;
    auto type = parsed.find("type");
    if (type == parsed.end() || !type->is_string()) return;
    std::string_view event = typed_event_for(type->get_ref<const std::string&>());
    if (event.empty()) return;
    app.emit(std::string(event), json::compact(parsed));
}

}  // namespace meshlo::hermes
