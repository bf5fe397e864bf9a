#pragma once
// The one road from a page request to its command and back: the depth refusal, the default
// arguments, plugin keys versus the program's own commands, the not-found answer and the
// framing of every answer. The desktop bridge and the headless host both route through it;
// what they add is only how requests arrive (the bridge's origin and key checks, the
// host's lines).
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "base/json.hpp"
#include "base/json_depth.hpp"
#include "commands/command_table.hpp"
#include "framework/core/plugin_commands.hpp"

namespace meshlo::framework::core {

// One answer as it goes on the wire, {"ok":<result>} or {"err":"<message>"}, with the
// request's id first where the caller numbers its requests. Kept in pieces, so that framing
// a large result never copies it.
struct FramedAnswer {
    std::string head;  // {"id":7,"ok":
    std::string body;  // the result's JSON text, or the message as a JSON string
    std::string_view tail = "}";

    // The whole text in one buffer, built inside the body's own when its capacity allows.
    std::string joined() &&;
};

// An error's message is cut after this many characters, marked by "…": room for a server's
// text (text::server_text_characters) and what is said around it.
inline constexpr std::size_t max_error_characters = 1200;

FramedAnswer frame_answer(commands::Answer answer, const json::Value* id = nullptr);

// Where a routed call's answer goes.
using FramedReply = std::function<void(FramedAnswer)>;

class RequestRouter {
public:
    // `origin`: where the pages whose calls this router takes were loaded from.
    RequestRouter(PluginHost host, PageOrigin origin) : host_(std::move(host)), origin_(origin) {}

    // Routes `request` (a parsed request object; "cmd" must be text, "args" defaults to an
    // empty object) from `window`, answering exactly once through `reply`. The answer's
    // frame carries `id` when one is given.
    void route(Window& window, json::BoundedValue request, const json::Value* id, FramedReply reply) const;

    // Whether `request` names its command as text, the one thing route() requires.
    static bool names_a_command(const json::Value& request);

    // A request's text as JSON, nesting bounded (json::parse_bounded: no byte-order mark, no
    // NUL). An escape of a lone surrogate, as JavaScript writes text cut inside a pair, stands
    // for U+FFFD, as in the agent's lines, so the call is answered. None when not JSON.
    static std::optional<json::BoundedValue> read_request(std::string_view text);

private:
    PluginHost host_;
    PageOrigin origin_;
};

}  // namespace meshlo::framework::core
