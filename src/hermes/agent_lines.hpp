#pragma once
// Agent standard-output lines: assembly from pieces and the events of one line.
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"

namespace meshlo::hermes {

// The pending output never grows past this many bytes.
inline constexpr std::size_t max_pending_output = 16 * 1024 * 1024;
// JSON nested deeper than this is not parsed.
inline constexpr std::size_t max_json_depth = 128;

inline constexpr std::string_view overlong_line_notice =
    R"({"type":"error","source":"meshlo","message":"raw line exceeded buffer cap; dropped"})";

// Appends `chunk` to `pending` and takes the completed lines out of it, without their
// terminators; an unfinished line over the cap is dropped and the notice yielded first.
std::vector<std::string> split_agent_output_lines(std::string& pending, std::string_view chunk);

// Emits "hermes://raw" with the masked line, then the typed event its `type` names.
// `secrets` are the values this program gave the agent, masked in the raw copy too.
void handle_agent_line(App& app, std::string_view line, const std::vector<std::string>& secrets = {});

// The event a line's `type` maps to, or empty.
std::string_view typed_event_for(std::string_view type);

// Whether brackets outside strings nest deeper than `limit`.
bool json_nesting_exceeds(std::string_view text, std::size_t limit);

// The error object of the pump's own reports, keys in byte order.
std::string error_event_payload(std::string_view message, std::string_view source);

}  // namespace meshlo::hermes
