#include "base/json_escape.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#include "base/json.hpp"
#include "base/text.hpp"

namespace meshlo::json {

namespace {

static_assert(std::endian::native == std::endian::little, "the word scan reads bytes in little-endian order");

constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t highs = 0x8080808080808080ULL;
constexpr std::uint64_t lows = 0x7F7F7F7F7F7F7F7FULL;

// The high bit of every byte of `w` that is a control character, a double quote or a
// backslash. No carry crosses a byte, so every bit is exact.
std::uint64_t special_bytes(std::uint64_t w) {
    std::uint64_t at_least_space = ((w & lows) + ones * 0x60) | w;
    std::uint64_t q = w ^ (ones * '"');
    std::uint64_t not_quote = ((q & lows) + lows) | q;
    std::uint64_t b = w ^ (ones * '\\');
    std::uint64_t not_backslash = ((b & lows) + lows) | b;
    return ~(at_least_space & not_quote & not_backslash) & highs;
}

bool is_special(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

std::uint64_t load(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Writes the escape of a special byte at `out`; returns its length (2 or 6).
std::size_t write_escape(char* out, unsigned char c) {
    char short_form = 0;
    switch (c) {
        case '"': short_form = '"'; break;
        case '\\': short_form = '\\'; break;
        case '\b': short_form = 'b'; break;
        case '\f': short_form = 'f'; break;
        case '\n': short_form = 'n'; break;
        case '\r': short_form = 'r'; break;
        case '\t': short_form = 't'; break;
        default: break;
    }
    out[0] = '\\';
    if (short_form) {
        out[1] = short_form;
        return 2;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::memcpy(out + 1, "u00", 3);
    out[4] = hex[c >> 4];
    out[5] = hex[c & 0xF];
    return 6;
}

std::size_t escape_length(unsigned char c) {
    char scratch[6];
    return write_escape(scratch, c);
}

// Bytes the escapes add to `text`.
std::size_t escape_growth(std::string_view text) {
    const char* p = text.data();
    std::size_t n = text.size(), i = 0, growth = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t m = special_bytes(load(p + i));
        while (m) {
            growth += escape_length(static_cast<unsigned char>(p[i + std::countr_zero(m) / 8])) - 1;
            m &= m - 1;
        }
    }
    for (; i < n; ++i)
        if (is_special(static_cast<unsigned char>(p[i]))) growth += escape_length(static_cast<unsigned char>(p[i])) - 1;
    return growth;
}

// Writes the escaped body of `text` at `out` (which has room for it); returns the end.
char* write_forward(char* out, std::string_view text) {
    const char* p = text.data();
    std::size_t n = text.size(), i = 0, copied = 0;
    auto flush_to = [&](std::size_t end) {
        std::memcpy(out, p + copied, end - copied);
        out += end - copied;
    };
    for (;;) {
        while (i + 8 <= n && special_bytes(load(p + i)) == 0) i += 8;
        if (i + 8 <= n) {
            i += std::countr_zero(special_bytes(load(p + i))) / 8;
        } else {
            while (i < n && !is_special(static_cast<unsigned char>(p[i]))) ++i;
            if (i == n) break;
        }
        flush_to(i);
        out += write_escape(out, static_cast<unsigned char>(p[i]));
        copied = ++i;
    }
    flush_to(n);
    return out;
}

// Position of the last special byte before `end`, or npos.
std::size_t last_special_before(const char* p, std::size_t end) {
    while (end >= 8) {
        if (std::uint64_t m = special_bytes(load(p + end - 8))) return end - 8 + (63 - std::countl_zero(m)) / 8;
        end -= 8;
    }
    while (end > 0)
        if (is_special(static_cast<unsigned char>(p[--end]))) return end;
    return std::string::npos;
}

// The writer's own handling of invalid UTF-8, which this file does not repeat.
std::string replaced_literal(std::string_view text) { return compact(Value(std::string(text))); }

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
    if (!text::is_valid_utf8(text)) {
        out += replaced_literal(text);
        return;
    }
    std::size_t at = out.size();
    std::size_t length = at + text.size() + escape_growth(text) + 2;
    // The length passed to the operation is not used: libstdc++ 12 passes the new capacity.
    out.resize_and_overwrite(length, [&](char* buf, std::size_t) {
        buf[at] = '"';
        char* end = write_forward(buf + at + 1, text);
        *end = '"';
        return length;
    });
}

std::string quoted(std::string_view text) {
    std::string out;
    append_quoted(out, text);
    return out;
}

void quote_in_place(std::string& text) {
    if (!text::is_valid_utf8(text)) {
        text = replaced_literal(text);
        return;
    }
    std::size_t n = text.size();
    std::size_t total = n + escape_growth(text) + 2;
    if (total > text.capacity()) {
        text = quoted(std::string_view(text));
        return;
    }
    // From the end backwards: what is still to be read always lies before where it is written.
    text.resize_and_overwrite(total, [&](char* p, std::size_t) {
        std::size_t read_end = n, write_end = total - 1;
        p[write_end] = '"';
        for (;;) {
            std::size_t special = last_special_before(p, read_end);
            std::size_t run_start = special == std::string::npos ? 0 : special + 1;
            std::size_t run = read_end - run_start;
            std::memmove(p + write_end - run, p + run_start, run);
            write_end -= run;
            if (special == std::string::npos) break;
            char escape[6];
            std::size_t length = write_escape(escape, static_cast<unsigned char>(p[special]));
            write_end -= length;
            std::memcpy(p + write_end, escape, length);
            read_end = special;
        }
        p[0] = '"';
        return total;
    });
}

}  // namespace meshlo::json
