#include "framework/core/request_router.hpp"

namespace meshlo::framework::core {

std::string FramedAnswer::joined() && {
    std::size_t total = head.size() + body.size() + tail.size();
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
    if (answer.ok) return {head + "\"ok\":", std::move(answer.text)};
    return {head + "\"err\":", json::Value(answer.text).dump()};
}

bool RequestRouter::names_a_command(const json::Value& request) {
    if (!request.is_object()) return false;
    auto cmd = request.find("cmd");
    return cmd != request.end() && cmd->is_string();
}

void RequestRouter::route(Window& window, json::BoundedValue request, const json::Value* id, FramedReply reply) const {
    auto respond = [reply = std::move(reply), id = id ? std::optional<json::Value>(*id) : std::nullopt](
                       commands::Answer answer) { reply(frame_answer(std::move(answer), id ? &*id : nullptr)); };
    if (request.too_deep) {
        respond(commands::Answer::failure(commands::CommandTable::nested_too_deep()));
        return;
    }
    json::Value& fields = request.value;
    std::string name = fields["cmd"].get<std::string>();
    auto found = fields.find("args");
    json::Value args = found != fields.end() ? std::move(*found) : json::Value::object();
    if (is_plugin_command(name)) {
        run_plugin_command(host_, window, name, std::move(args), origin_, respond);
    } else if (!commands::command_table().dispatch(host_.app, name, std::move(args), &window, respond)) {
        respond(commands::Answer::failure(commands::CommandTable::not_found(name)));
    }
}

}  // namespace meshlo::framework::core
