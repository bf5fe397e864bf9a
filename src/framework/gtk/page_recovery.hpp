#pragma once
// A page whose web process ended (a crash, the memory limit, a kill) is noticed: the window,
// which would otherwise stay up frozen and take every click and key, is hidden, the page is
// loaded afresh in a new web process and the window comes back if it was shown. A page that
// ends again at once ends the program rather than trap the desktop under a dead window.
#include <functional>
#include <webkit2/webkit2.h>

#include "app/app.hpp"

namespace meshlo::framework::gtk {

// `window` and `view` must outlive the program's main loop; `quit` ends the program.
void recover_from_ended_web_process(Window& window, WebKitWebView* view, std::function<void()> quit);

}  // namespace meshlo::framework::gtk
