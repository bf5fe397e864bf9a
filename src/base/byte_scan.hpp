#pragma once
// Looking for bytes sixteen at a time, with the compiler's vector extension (SSE2 on
// x86-64, NEON on ARM): a comparison of a block gives 0xFF in every byte that passes.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace meshlo::scan {

static_assert(std::endian::native == std::endian::little, "masks are read in little-endian byte order");

using Block = unsigned char __attribute__((vector_size(16)));
inline constexpr std::size_t block_size = sizeof(Block);

inline Block load(const char* p) {
    Block b;
    std::memcpy(&b, p, sizeof b);
    return b;
}

// The bytes of a block that passed a comparison, one bit (the high one) per byte.
struct Mask {
    std::uint64_t lo, hi;

    template <class Flags>
    explicit Mask(Flags flags) {
        static_assert(sizeof flags == 16);
        std::uint64_t words[2];
        std::memcpy(words, &flags, sizeof words);
        lo = words[0] & 0x8080808080808080ULL;
        hi = words[1] & 0x8080808080808080ULL;
    }
    bool any() const { return (lo | hi) != 0; }
    std::size_t first() const {
        return lo ? std::size_t(std::countr_zero(lo)) / 8 : 8 + std::size_t(std::countr_zero(hi)) / 8;
    }
    std::size_t last() const {
        return hi ? 15 - std::size_t(std::countl_zero(hi)) / 8 : 7 - std::size_t(std::countl_zero(lo)) / 8;
    }
    // Calls `f` with the index of each byte that passed, in order.
    template <class F>
    void each(F&& f) const {
        for (std::uint64_t m = lo; m; m &= m - 1) f(std::size_t(std::countr_zero(m)) / 8);
        for (std::uint64_t m = hi; m; m &= m - 1) f(8 + std::size_t(std::countr_zero(m)) / 8);
    }
};

}  // namespace meshlo::scan
