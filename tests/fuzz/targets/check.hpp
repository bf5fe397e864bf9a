#pragma once
// What the fuzz targets share: a property that fails stops the run with its reason.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace meshlo::fuzz {

inline void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace meshlo::fuzz
