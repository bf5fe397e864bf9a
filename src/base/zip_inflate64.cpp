/*
 * Decodes a deflate64 stream piece by piece, so neither the input nor the content is held whole.
 * The raw source feeds a bit reader, Huffman tables turn its bits into literals and matches, and
 * an output window keeps the last 64 KiB for matches while it passes pieces to the sink. Reader
 * and window live across blocks, so a match may copy from an earlier block; the code tables are
 * filled anew for each coded block. Errors from the source or the sink come back unchanged, and
 * content already delivered stays delivered when damage shows later.
 */
#include "base/zip_inflate64.hpp"

#include <array>
#include <cstring>
#include <vector>

namespace meshlo::zip {

namespace {

std::unexpected<Error> damaged() { return fail("deflate64 data in zip entry is damaged"); }

constexpr std::size_t history = 1 << 16;  // the farthest a match reaches back
constexpr unsigned max_code_bits = 15;

// Indexed by symbol - 257, together with length_extra. The last entry is where deflate64 parts
// from deflate: symbol 285 takes 16 extra bits on a base of 3, so a match can be 3 to 65538 bytes
// long.
constexpr std::array<std::uint16_t, 29> length_base{3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<std::uint8_t, 29> length_extra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// The last code reaches 49153 + 16383 = 65536 bytes back, which is exactly `history`; a longer
// reach here would need a larger window in Output.
constexpr std::array<std::uint16_t, 32> distance_base{
    1,   2,   3,   4,   5,    7,    9,    13,   17,   25,   33,   49,    65,    97,    129,   193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> distance_extra{0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                      7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The lengths of the code length code arrive in this order; symbols beyond the number sent keep
// length 0.
constexpr std::array<std::uint8_t, 19> code_length_order{16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                         11, 4,  12, 3, 13, 2, 14, 1, 15};

// The raw bits, first bit lowest. Past the end of the input it supplies zero bits and
// remembers how many, so that taking any of them shows as damage.
class BitReader {
public:
    explicit BitReader(const RawSource& raw) : raw_(raw) {}

    Result<std::uint32_t> take(unsigned n) {
        TRY(fill(n));
        std::uint32_t value = peek(n);
        if (!drop(n)) return damaged();
        return value;
    }
    // Makes at least n bits ready for peek. Callers ask for 16 at the most, so a byte is added
    // only while 15 or fewer are held, and the 64-bit store cannot overflow. An empty piece from
    // the source marks the end of the input, and a piece must stay valid until the next one is
    // asked for.
    Result<> fill(unsigned n) {
        while (count_ < n) {
            if (at_ == piece_.size() && !ended_) {
                piece_ = TRY(raw_());
                at_ = 0;
                ended_ = piece_.empty();
            }
            if (ended_) {
                // Padding is needed because decode looks ahead by the longest code, while the
                // final code of the stream may be shorter and end the input. The bits above count_
                // are zero already, so counting them is enough.
                padding_ += 8;
            } else {
                bits_ |= static_cast<std::uint64_t>(static_cast<unsigned char>(piece_[at_++])) << count_;
            }
            count_ += 8;
        }
        return {};
    }
    std::uint32_t peek(unsigned n) const { return static_cast<std::uint32_t>(bits_ & ((1ull << n) - 1)); }
    // False when the dropped bits were not in the input.
    bool drop(unsigned n) {
        bits_ >>= n;
        count_ -= n;
        // Padding lies above the real bits, so it is untouched while at least padding_ bits
        // remain. With 3 real bits and 8 of padding, dropping 3 leaves 8 and passes; dropping 4
        // leaves 7 and fails.
        return padding_ <= count_;
    }
    // Input and padding both enter as whole bytes, so count_ % 8 is what remains of a byte already
    // begun, and this drop cannot reach padding.
    void align() { drop(count_ % 8); }

    // Whole bytes after `align`: those still held as bits first, then straight from the input.
    template <class Take>
    Result<> take_bytes(std::size_t n, const Take& take) {
        // The lookahead of an earlier decode may have pulled whole bytes out of the piece, and
        // they come first in the content. Once they are used up count_ is 0, so the second loop
        // may bypass the bit store.
        while (n > 0 && count_ >= 8) {
            if (padding_ + 8 > count_) return damaged();
            unsigned char byte = static_cast<unsigned char>(peek(8));
            drop(8);
            TRY(take(std::string_view(reinterpret_cast<const char*>(&byte), 1)));
            --n;
        }
        while (n > 0) {
            if (at_ == piece_.size()) {
                if (ended_) return damaged();
                piece_ = TRY(raw_());
                at_ = 0;
                ended_ = piece_.empty();
                continue;
            }
            std::size_t chunk = std::min(n, piece_.size() - at_);
            TRY(take(piece_.substr(at_, chunk)));
            at_ += chunk;
            n -= chunk;
        }
        return {};
    }

private:
    const RawSource& raw_;
    std::string_view piece_;
    std::size_t at_ = 0;
    bool ended_ = false;
    std::uint64_t bits_ = 0;
    unsigned count_ = 0;
    unsigned padding_ = 0;
};

// A canonical Huffman code as one table indexed by the next `bits` input bits (the longest
// code); each entry holds symbol << 4 | code length, and 0 where no code leads.
class Huffman {
public:
    explicit Huffman(unsigned bits = max_code_bits) : bits_(bits), table_(1u << bits, 0) {}

    // False for lengths that over-subscribe the code space.
    bool build(const std::uint8_t* lengths, std::size_t count) {
        std::array<unsigned, max_code_bits + 1> per_length{};
        for (std::size_t s = 0; s < count; ++s) {
            if (lengths[s] > bits_) return false;
            ++per_length[lengths[s]];
        }
        per_length[0] = 0;
        long left = 1;
        std::array<unsigned, max_code_bits + 2> next{};
        for (unsigned len = 1; len <= max_code_bits; ++len) {
            // `left` counts the codes of this length still free. Three codes of length 1 give 2 -
            // 3 = -1 and are refused. Codes left over at the end are accepted; their table slots
            // stay 0, and decode reports damage if the input uses one.
            left = left * 2 - per_length[len];
            if (left < 0) return false;
            // The first code of the next length. For the lengths 2, 1, 3, 3 the first codes are 0,
            // 10 and 110, so the symbols get 10, 0, 110 and 111.
            next[len + 1] = (next[len] + per_length[len]) << 1;
        }
        std::fill(table_.begin(), table_.end(), 0);
        for (std::size_t s = 0; s < count; ++s) {
            unsigned len = lengths[s];
            if (len == 0) continue;
            unsigned code = next[len]++, reversed = 0;
            // Codes arrive highest bit first, but peek puts the first bit lowest, so the table
            // needs them reversed: 110 becomes 011, index 3.
            for (unsigned b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
            auto entry = static_cast<std::uint16_t>(s << 4 | len);
            // Fills each slot whose low `len` bits are the code, whatever bits follow it. In a
            // 7-bit table a 3-bit code takes 16 slots: 3, 11, 19 and so on.
            for (unsigned at = reversed; at < table_.size(); at += 1u << len) table_[at] = entry;
        }
        return true;
    }

    Result<unsigned> decode(BitReader& bits) const {
        TRY(bits.fill(bits_));
        std::uint16_t entry = table_[bits.peek(bits_)];
        if (entry == 0 || !bits.drop(entry & 15u)) return damaged();
        return entry >> 4;
    }

private:
    unsigned bits_;
    std::vector<std::uint16_t> table_;
};

// The content as it is made: the last `history` bytes stay for matches to copy from, the
// rest leaves in pieces.
class Output {
public:
    // The content starts after room for the history, so every piece is of the same size.
    explicit Output(const ContentSink& out) : out_(out), buffer_(history + content_piece_size) {}

    Result<> put(std::string_view bytes) {
        while (!bytes.empty()) {
            if (end_ == buffer_.size()) TRY(flush());
            std::size_t n = std::min(bytes.size(), buffer_.size() - end_);
            std::memcpy(buffer_.data() + end_, bytes.data(), n);
            end_ += n;
            total_ += n;
            bytes.remove_prefix(n);
        }
        return {};
    }
    Result<> put(unsigned char byte) {
        if (end_ == buffer_.size()) TRY(flush());
        buffer_[end_++] = byte;
        ++total_;
        return {};
    }
    // The check against total_ keeps a match from reading in front of the content. Distances end
    // at `history` and end_ never falls below it, so `from` stays inside the buffer.
    Result<> copy(std::size_t distance, std::size_t length) {
        if (distance > total_) return damaged();
        while (length > 0) {
            if (end_ == buffer_.size()) TRY(flush());
            std::size_t n = std::min(length, buffer_.size() - end_);
            unsigned char* to = buffer_.data() + end_;
            const unsigned char* from = to - distance;
            // A match may read bytes it has just written: after abc, distance 3 and length 7
            // append abcabca. This needs a forward copy byte by byte, which memcpy or memmove
            // would not give.
            for (std::size_t i = 0; i < n; ++i) to[i] = from[i];  // overlapping on purpose
            end_ += n;
            total_ += n;
            length -= n;
        }
        return {};
    }
    Result<> finish() { return deliver(); }

private:
    Result<> deliver() {
        if (end_ == start_) return {};
        auto taken = out_(std::string_view(reinterpret_cast<const char*>(buffer_.data() + start_), end_ - start_));
        start_ = end_;
        return taken;
    }
    // Delivery must come before the move, which overwrites the front of the buffer. The sink's
    // view points into this buffer, so its bytes hold only during the call.
    Result<> flush() {
        TRY(deliver());
        std::memmove(buffer_.data(), buffer_.data() + end_ - history, history);
        start_ = end_ = history;
        return {};
    }

    const ContentSink& out_;
    std::vector<unsigned char> buffer_;
    std::size_t start_ = history, end_ = history;
    std::uint64_t total_ = 0;
};

Result<> stored_block(BitReader& bits, Output& output) {
    bits.align();
    auto length = TRY(bits.take(16));
    auto inverse = TRY(bits.take(16));
    // The length is followed by its complement: 5 comes as 0x0005 and 0xFFFA.
    if ((length ^ inverse) != 0xFFFF) return damaged();
    return bits.take_bytes(length, [&](std::string_view bytes) { return output.put(bytes); });
}

// Symbols 286 and 287 get lengths only to complete the code; coded_block refuses them. The tables
// are built again for each fixed block because a dynamic block may have overwritten them.
void fixed_codes(Huffman& literals, Huffman& distances) {
    std::array<std::uint8_t, 288> lengths{};
    std::fill(lengths.begin(), lengths.begin() + 144, 8);
    std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
    std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
    std::fill(lengths.begin() + 280, lengths.end(), 8);
    literals.build(lengths.data(), lengths.size());
    std::array<std::uint8_t, 32> five;
    five.fill(5);
    distances.build(five.data(), five.size());
}

Result<> dynamic_codes(BitReader& bits, Huffman& literals, Huffman& distances) {
    auto counts = TRY(bits.take(14));
    std::size_t literal_count = (counts & 31u) + 257, distance_count = (counts >> 5 & 31u) + 1,
                length_count = (counts >> 10) + 4;
    if (literal_count > 286) return damaged();

    std::array<std::uint8_t, 19> code_lengths{};
    for (std::size_t i = 0; i < length_count; ++i) {
        code_lengths[code_length_order[i]] = static_cast<std::uint8_t>(TRY(bits.take(3)));
    }
    Huffman length_code(7);
    if (!length_code.build(code_lengths.data(), code_lengths.size())) return damaged();

    // Literal and distance lengths form one sequence, so a repeat may run from the first set into
    // the second. The array holds the largest counts let through, 286 and 32.
    std::array<std::uint8_t, 286 + 32> lengths{};
    std::size_t total = literal_count + distance_count;
    for (std::size_t i = 0; i < total;) {
        auto symbol = TRY(length_code.decode(bits));
        if (symbol < 16) {
            lengths[i++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        std::uint8_t value = 0;
        std::size_t repeat = 0;
        // 16 repeats the previous length 3 to 6 times, 17 gives 3 to 10 zeros and 18 gives 11 to
        // 138.
        if (symbol == 16) {
            if (i == 0) return damaged();
            value = lengths[i - 1];
            repeat = 3 + TRY(bits.take(2));
        } else if (symbol == 17) {
            repeat = 3 + TRY(bits.take(3));
        } else {
            repeat = 11 + TRY(bits.take(7));
        }
        if (i + repeat > total) return damaged();
        std::fill_n(lengths.begin() + static_cast<long>(i), repeat, value);
        i += repeat;
    }
    if (lengths[256] == 0) return damaged();  // no end of block
    if (!literals.build(lengths.data(), literal_count) ||
        !distances.build(lengths.data() + literal_count, distance_count))
        return damaged();
    return {};
}

Result<> coded_block(BitReader& bits, Output& output, const Huffman& literals, const Huffman& distances) {
    for (;;) {
        auto symbol = TRY(literals.decode(bits));
        if (symbol < 256) {
            TRY(output.put(static_cast<unsigned char>(symbol)));
            continue;
        }
        if (symbol == 256) return {};
        std::size_t code = symbol - 257;
        if (code >= length_base.size()) return damaged();
        // The bits must be taken in this order: length code, its extra bits, distance code, its
        // extra bits. Symbol 265 is code 8, base 11 with one extra bit, so the length is 11 or 12.
        // Distance tables are built from at most 32 lengths, which keeps distance_code inside
        // distance_base.
        std::size_t length = length_base[code] + TRY(bits.take(length_extra[code]));
        auto distance_code = TRY(distances.decode(bits));
        std::size_t distance = distance_base[distance_code] + TRY(bits.take(distance_extra[distance_code]));
        TRY(output.copy(distance, length));
    }
}

}  // namespace

Result<> inflate64(const RawSource& raw, const ContentSink& out) {
    BitReader bits(raw);
    Output output(out);
    Huffman literals, distances;
    for (bool last = false; !last;) {
        // The lowest bit marks the last block and the two above it give the kind: 5 is binary 101,
        // a last block with dynamic codes.
        auto header = TRY(bits.take(3));
        last = (header & 1u) != 0;
        switch (header >> 1) {
            case 0:
                TRY(stored_block(bits, output));
                break;
            case 1:
                fixed_codes(literals, distances);
                TRY(coded_block(bits, output, literals, distances));
                break;
            case 2:
                TRY(dynamic_codes(bits, literals, distances));
                TRY(coded_block(bits, output, literals, distances));
                break;
            default:
                return damaged();
        }
    }
    // Hands over the bytes written since the last flush; without it the end of the content would
    // be lost.
    return output.finish();
}

}  // namespace meshlo::zip
