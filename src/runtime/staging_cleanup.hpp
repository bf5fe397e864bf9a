#pragma once
// What an install cut short leaves: the staging folder, which only an install under way
// may hold.

namespace meshlo::runtime {

// Removes the managed runtime's staging folder unless an install holds it, and logs it.
// Blocks on the disk (and on an install under way): call it off the main loop.
void remove_stale_staging();

}  // namespace meshlo::runtime
