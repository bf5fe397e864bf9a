#pragma once
// Steps that run when the program ends (children stopped, sessions closed).
#include <functional>

namespace meshlo {

void on_shutdown(std::function<void()> step);
// Runs every registered step once, newest first.
void run_shutdown_steps();

}  // namespace meshlo
