/*
 * Compresses a string into a Deflate64 stream of at most two blocks: up to 1000 bytes stored as
 * they are, then the rest in one block with the fixed Huffman codes. Repeats are found through a
 * table holding the latest position of each 3-byte hash, and matches may reach back into the
 * stored block. BitWriter packs the bits, and match and fixed_symbol turn lengths, distances and
 * bytes into codes.
 */
#include "support/zip_builder_deflate64.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace meshlo::test {

namespace {

constexpr std::size_t stored_prefix = 1000;
constexpr std::size_t max_distance = 1 << 16;
// The longest match symbol 285 can state: 3 plus the 65535 that fit in its 16 extra bits.
constexpr std::size_t max_length = 65538;

constexpr std::array<std::uint16_t, 28> length_base{3,  4,  5,  6,  7,  8,  9,  10, 11, 13,  15,  17,  19,  23,
                                                    27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227};
constexpr std::array<std::uint8_t, 28> length_extra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                                    2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr std::array<std::uint32_t, 32> distance_base{
    1,   2,   3,   4,   5,    7,    9,    13,   17,   25,   33,   49,    65,    97,    129,   193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> distance_extra{0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                      7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

class BitWriter {
public:
    void bits(std::uint32_t value, unsigned count) {
        // Plain numbers go lowest bit first, the opposite of code().
        for (unsigned i = 0; i < count; ++i) bit((value >> i) & 1u);
    }
    // Huffman codes go first bit highest.
    void code(std::uint32_t value, unsigned count) {
        for (unsigned i = count; i-- > 0;) bit((value >> i) & 1u);
    }
    void align() {
        while (used_ != 0) bit(0);
    }
    // Appends a whole byte, so the writer must be at a byte boundary; bits still open would be
    // split from those that follow.
    void byte(unsigned char b) { out_ += static_cast<char>(b); }
    std::string take() {
        align();
        return std::move(out_);
    }

private:
    void bit(std::uint32_t b) {
        if (used_ == 0) out_ += '\0';
        // Bits fill each byte from the lowest up; a new zero byte is added when the last one is
        // full.
        out_.back() = static_cast<char>(static_cast<unsigned char>(out_.back()) | b << used_);
        used_ = (used_ + 1) % 8;
    }
    std::string out_;
    unsigned used_ = 0;
};

// Each range has its own code length and first code: byte 65 is 0x71 in 8 bits, symbol 285 is 0xC5
// in 8 bits.
void fixed_symbol(BitWriter& w, unsigned symbol) {
    if (symbol < 144)
        w.code(0x30 + symbol, 8);
    else if (symbol < 256)
        w.code(0x190 + symbol - 144, 9);
    else if (symbol < 280)
        w.code(symbol - 256, 7);
    else
        w.code(0xC0 + symbol - 280, 8);
}

void match(BitWriter& w, std::size_t length, std::size_t distance) {
    // Length 300 is symbol 285 with 297 in 16 bits. Length 258 still takes the table: symbol 284
    // with 258 - 227 = 31 in 5 bits.
    if (length > 258) {
        fixed_symbol(w, 285);
        w.bits(static_cast<std::uint32_t>(length - 3), 16);
    } else {
        std::size_t i = length_base.size() - 1;
        while (length_base[i] > length) --i;
        fixed_symbol(w, static_cast<unsigned>(257 + i));
        w.bits(static_cast<std::uint32_t>(length - length_base[i]), length_extra[i]);
    }
    std::size_t d = distance_base.size() - 1;
    while (distance_base[d] > distance) --d;
    // Distance 1000 is code 19, whose base is 769, with 231 in 8 extra bits.
    w.code(static_cast<std::uint32_t>(d), 5);
    w.bits(static_cast<std::uint32_t>(distance - distance_base[d]), distance_extra[d]);
}

// Gives 15 bits, matching the size of `last`. The caller must make sure that three bytes are left
// at `at`.
std::uint32_t hash3(const std::string& s, std::size_t at) {
    auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])); };
    return ((b(0) << 10) ^ (b(1) << 5) ^ b(2)) & 0x7FFF;
}

}  // namespace

std::string deflate64(const std::string& in) {
    BitWriter w;
    std::size_t stored = std::min(in.size(), stored_prefix);
    // The first bit marks the last block. Input of up to 1000 bytes, even none, ends with this
    // one.
    w.bits(stored == in.size() ? 1 : 0, 1);
    w.bits(0, 2);
    w.align();
    w.bits(static_cast<std::uint32_t>(stored), 16);
    // The length is repeated with its bits inverted as a check: 1000 is 0x03E8, then 0xFC17.
    w.bits(static_cast<std::uint32_t>(~stored & 0xFFFF), 16);
    for (std::size_t i = 0; i < stored; ++i) w.byte(static_cast<unsigned char>(in[i]));
    if (stored == in.size()) return w.take();

    std::vector<long> last(1 << 15, -1);  // the latest position of each 3-byte hash
    auto remember = [&](std::size_t at) {
        if (at + 3 <= in.size()) last[hash3(in, at)] = static_cast<long>(at);
    };
    for (std::size_t i = 0; i < stored; ++i) remember(i);

    w.bits(1, 1);
    w.bits(1, 2);
    for (std::size_t at = stored; at < in.size();) {
        std::size_t length = 0, distance = 0;
        if (at + 3 <= in.size()) {
            long candidate = last[hash3(in, at)];
            if (candidate >= 0 && at - static_cast<std::size_t>(candidate) <= max_distance) {
                distance = at - static_cast<std::size_t>(candidate);
                // A match may run past `at` into its own output: in "aaaa" the later letters copy
                // from distance 1. Comparing real bytes also rules out hash collisions, which end
                // up shorter than 3.
                std::size_t limit = std::min(max_length, in.size() - at);
                while (length < limit && in[at + length] == in[at + length - distance]) ++length;
            }
        }
        if (length >= 3) {
            match(w, length, distance);
        } else {
            length = 1;
            fixed_symbol(w, static_cast<unsigned char>(in[at]));
        }
        // Positions inside a match are remembered too, but only once encoded, so a candidate lies
        // before `at` and the distance is at least 1.
        for (std::size_t i = 0; i < length; ++i) remember(at + i);
        at += length;
    }
    // Symbol 256 ends the block; take() then fills the last byte with zero bits.
    fixed_symbol(w, 256);
    return w.take();
}

}  // namespace meshlo::test
