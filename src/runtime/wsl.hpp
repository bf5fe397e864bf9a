#pragma once
// Helpers for a runtime inside a WSL distribution. There is no WSL launcher on Linux, so
// discovery never takes this route here; the helpers keep the route's rules in one place.
#include <string>
#include <string_view>
#include <vector>

namespace meshlo::runtime {

// The distribution names of a `wsl.exe -l -q` listing (for tests, until a launcher exists).
std::vector<std::string> split_wsl_distro_lines(std::string_view listing);

// Each argument in a form the distribution's shell reads back unchanged.
std::vector<std::string> quote_wsl_args(const std::vector<std::string>& args);

}  // namespace meshlo::runtime
