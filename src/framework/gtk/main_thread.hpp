#pragma once
// Runs a job on the GTK main thread (at once when called from inside its loop).
#include <functional>

namespace meshlo::framework::gtk {

void on_main_thread(std::function<void()> job);

}  // namespace meshlo::framework::gtk
