#pragma once
// The two scripts injected into our own page's top frame at document start.
#include <string>

namespace meshlo::framework::gtk {

// The world in which the relay runs and the message handler "meshloIpc" lives; page
// scripts of any frame or origin cannot reach it.
inline constexpr const char* bridge_world = "meshlo-bridge";

// Defines window.__MESHLO__ (invoke, listen, unlisten) and window.__MESHLO_DISPATCH__
// in the page's world. `key` is the per-run key the native side checks.
std::string page_api_script(const std::string& key);

// Relays the page's requests to the message handler and its replies back.
std::string relay_script();

}  // namespace meshlo::framework::gtk
