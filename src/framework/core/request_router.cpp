/*
 * Takes a page request from text to command and its answer back to framed text. The caller parses
 * with read_request, confirms the command name with names_a_command, and then calls route. Every
 * outcome in route, refusals included, leaves through one lambda that adds the frame and the id.
 */
#include "framework/core/request_router.hpp"

#include "base/json_escape.hpp"
#include "base/text.hpp"

namespace meshlo::framework::core {

std::string FramedAnswer::joined() && {
    std::size_t total = head.size() + body.size() + tail.size();
    // With the head {"ok": (6 characters), a body of 100 and the tail, 107 must fit in the body's
    // capacity; otherwise a new buffer is filled.
    if (total <= body.capacity()) {
        body.insert(0, head);
        body.append(tail);
        return std::move(body);
    }
    std::string out;
    out.reserve(total);
    out.append(head).append(body).append(tail);
    return out;
}

FramedAnswer frame_answer(commands::Answer answer, const json::Value* id) {
    std::string head = id ? "{\"id\":" + id->dump() + "," : "{";
    // A successful text is already JSON and goes in as it is; an error is plain text and must be
    // quoted.
    if (answer.ok) return {head + "\"ok\":", std::move(answer.text)};
    // Whatever a command's message echoes of its call, the answer stays of a readable size.
    return {head + "\"err\":", json::Value(text::shown_server_text(answer.text, max_error_characters)).dump()};
}

std::optional<json::BoundedValue> RequestRouter::read_request(std::string_view text) {
    auto parsed = json::parse_bounded(text, commands::max_request_depth);
    if (parsed) return parsed;
    std::string repaired(text);
    // If nothing was replaced, a second parse would fail just like the first.
    if (!json::replace_lone_surrogate_escapes(repaired)) return std::nullopt;
    return json::parse_bounded(repaired, commands::max_request_depth);
}

bool RequestRouter::names_a_command(const json::Value& request) {
    if (!request.is_object()) return false;
    auto cmd = request.find("cmd");
    return cmd != request.end() && cmd->is_string();
}

void RequestRouter::route(Window& window, json::BoundedValue request, const json::Value* id, FramedReply reply) const {
    // Holds its own copies of the reply and the id, so it does not depend on the caller's id
    // pointer after route returns.
    auto respond = [reply = std::move(reply), id = id ? std::optional<json::Value>(*id) : std::nullopt](
                       commands::Answer answer) { reply(frame_answer(std::move(answer), id ? &*id : nullptr)); };
    if (request.too_deep) {
        respond(commands::Answer::failure(commands::CommandTable::nested_too_deep()));
        return;
    }
    json::Value& fields = request.value;
    // Read without a check, which is why names_a_command must hold beforehand.
    std::string name = fields["cmd"].get<std::string>();
    auto found = fields.find("args");
    json::Value args = found != fields.end() ? std::move(*found) : json::Value::object();
    if (is_plugin_command(name)) {
        run_plugin_command(host_, window, name, std::move(args), origin_, respond);
    } else if (!commands::command_table().dispatch(host_.app, name, std::move(args), &window, respond)) {
        respond(commands::Answer::failure(commands::CommandTable::not_found(text::echoed_value(name))));
    }
}

}  // namespace meshlo::framework::core
