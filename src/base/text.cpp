/*
 * Cleans, measures and converts text on top of one UTF-8 decoder, `decode_one`, which yields
 * either a code point with its length or the number of bytes to skip. Trimming, lossy decoding,
 * the shown form of server text, the search for a chunk boundary and the UTF-16 count all step
 * through their input with it, so they agree on where a character ends and what counts as one
 * invalid piece. UTF-16 input goes the other way, through `append_utf8`. Nothing is kept between
 * calls, and `trim` returns a view into its argument, whose bytes must outlive it.
 */
#include "base/text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include <simdjson.h>

namespace meshlo::text {

namespace {

// Decodes one character at `i`; returns its length, or 0 for an invalid sequence
// (with `bad` set to the length of the maximal invalid subpart).
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& cp, std::size_t& bad) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    // `i` must lie inside `s`: only the bytes after the first are checked against the end.
    unsigned char c = b(i);
    bad = 1;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    std::size_t len;
    // These bound the second byte only, and four lead bytes narrow them. E0 and F0 raise `lo` to
    // shut out characters that have a shorter form, ED lowers `hi` to shut out surrogates, and F4
    // lowers it to stop at U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if (i + k >= s.size()) {
            bad = k;
            return 0;
        }
        unsigned char cc = b(i + k);
        if (cc < (k == 1 ? lo : 0x80) || cc > (k == 1 ? hi : 0xBF)) {
            // The byte that breaks the sequence is not counted, so the caller decodes it afresh:
            // for E2 82 41 `bad` is 2 and the `A` survives.
            bad = k;
            return 0;
        }
        // Each further byte adds six bits: for E2 82 AC `cp` goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (cc & 0x3F);
    }
    return len;
}

// Takes a code point, not a byte: U+0085 is stored as C2 85, while a lone byte 85 is invalid and
// does not count as white space.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length of the valid white-space character starting at i, or 0.
std::size_t white_at(std::string_view s, std::size_t i) {
    char32_t cp;
    std::size_t bad;
    std::size_t n = decode_one(s, i, cp, bad);
    return (n && is_white_space(cp)) ? n : 0;
}

// Does not check `c`: the caller must pass no surrogate and nothing above U+10FFFF.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

// An invalid sequence counts as text, so trimming stops at it from either side.
std::string_view trim(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t n = white_at(s, start);
        if (!n) break;
        start += n;
    }
    std::size_t end = s.size();
    while (end > start) {
        // Step back to the start of the last character (at most 4 bytes).
        std::size_t k = end - 1;
        while (k > start && end - k < 4 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
        std::size_t n = white_at(s, k);
        // The character must reach exactly to `end`. For 20 80 the step back lands on the space,
        // whose length 1 falls short of 2, so the stray byte and the space before it both stay.
        if (!n || k + n != end) break;
        end = k;
    }
    return s.substr(start, end - start);
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    // Bytes of multi-byte characters lie outside A to Z, so they pass through whole.
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string quoted_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", \"" : "\"") + items[i] + "\"";
    return out + "]";
}

bool is_valid_utf8(std::string_view s) { return simdjson::validate_utf8(s.data(), s.size()); }

std::string lossy_utf8(std::string_view s) {
    if (is_valid_utf8(s)) return std::string(s);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp;
        std::size_t bad;
        std::size_t n = decode_one(s, i, cp, bad);
        if (n) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            i += bad;
        }
    }
    return out;
}

namespace {

// U+061C, U+200E, U+200F, U+202A to U+202E and U+2066 to U+2069.
bool is_bidi_control(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string shown_server_text(std::string_view bytes, std::size_t max_characters) {
    std::string kept;
    kept.reserve(std::min(bytes.size(), 4 * max_characters));
    std::size_t characters = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp;
        std::size_t bad;
        std::size_t n = decode_one(bytes, i, cp, bad);
        // Dropped before the count, so these characters neither use up the limit nor bring on the
        // cut mark.
        if (n && is_bidi_control(cp)) {
            i += n;
            continue;
        }
        // Tested only when another character is there to add, so a text of exactly the limit gets
        // no mark: with a limit of 2, `ab` stays as it is and `abc` becomes `ab…`.
        if (characters == max_characters) return kept + "\u2026";
        ++characters;
        if (n) {
            kept.append(bytes.substr(i, n));
            i += n;
        } else {
            kept += "\xEF\xBF\xBD";
            i += bad;
        }
    }
    return kept;
}

std::size_t complete_utf8_prefix(std::string_view s) {
    // Look at most 3 bytes back for the lead byte of an unfinished sequence.
    std::size_t n = s.size();
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        unsigned char c = static_cast<unsigned char>(s[n - back]);
        if ((c & 0xC0) == 0x80) continue;  // continuation byte: keep looking
        std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (need > back && c >= 0xC2 && c <= 0xF4) {
            // Only carry the tail when it is a valid beginning of a character.
            char32_t cp;
            std::size_t bad;
            // `bad == back` means every byte up to the end fitted and only the rest is lacking.
            // For 61 E2 82, `back` is 2 and `bad` is 2, so the prefix is 1 byte long. E0 80 gives
            // `bad` 1 and is not held back, as no later byte could complete it.
            if (decode_one(s, n - back, cp, bad) == 0 && bad == back) return n - back;
        }
        return n;
    }
    // Reached for an empty text, or when the bytes looked at are all continuation bytes: no
    // unfinished character can end in three of them.
    return n;
}

std::size_t utf16_length(std::string_view s) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp;
        std::size_t bad;
        std::size_t n = decode_one(s, i, cp, bad);
        if (!n) {
            // An invalid piece counts as the one unit that U+FFFD would take in its place.
            ++units;
            i += bad;
            continue;
        }
        units += cp >= 0x10000 ? 2 : 1;
        i += n;
    }
    return units;
}

std::string lossy_utf16le(std::string_view bytes) {
    std::string out;
    std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t i) {
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    };
    for (std::size_t i = 0; i < units; ++i) {
        char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The extra `++i` then passes over the second half.
            char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            append_utf8(out, c);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

}  // namespace meshlo::text
