#pragma once
// Events for the page that may be sent before it listens: a page that is still loading
// subscribes a little later, and the event waits for it.
#include <string>

#include "app/app.hpp"

namespace meshlo::shell {

// Sends `event` with `payload_json` once the page listens for it, waiting up to a minute;
// events that wait are delivered in the order they were sent.
void emit_when_listened(App& app, const std::string& event, const std::string& payload_json = "null");

}  // namespace meshlo::shell
