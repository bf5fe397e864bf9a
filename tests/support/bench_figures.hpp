#pragma once
// Lines the benchmarks print: the load average beside their figures, and paired ratios as
// their median and range.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace meshlo::test {

inline void print_load(const char* when) {
    double load[3] = {};
    if (::getloadavg(load, 3) == 3) std::printf("load average %s: %.1f, %.1f, %.1f\n", when, load[0], load[1], load[2]);
}

inline void print_ratios(const char* what, std::vector<double> ratios) {
    std::ranges::sort(ratios);
    std::printf("  %-52s median %.2fx (range %.2fx to %.2fx)\n", what, ratios[ratios.size() / 2], ratios.front(),
                ratios.back());
}

}  // namespace meshlo::test
