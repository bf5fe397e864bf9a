/*
 * Turns text into JSON string literals in two passes: a scan counts the bytes the escapes add and
 * notes whether the text is pure ASCII, then the literal is written into a buffer of exactly the
 * counted size. Appending writes front to back; quoting in place works back to front in the text's
 * own buffer when its capacity is enough. Invalid UTF-8 goes through the JSON kit's writer
 * instead, unless the caller has vouched for the text. Replacing lone surrogates is separate: it
 * edits JSON text that already holds escapes.
 */
#include "base/json_escape.hpp"

#include <cctype>
#include <cstdint>
#include <cstring>

#include "base/byte_scan.hpp"
#include "base/json.hpp"
#include "base/text.hpp"

namespace meshlo::json {

namespace {

// Control characters, double quotes and backslashes.
scan::Mask specials(scan::Block b) { return scan::Mask((b < 0x20) | (b == '"') | (b == '\\')); }

// The block test for a single byte, used where less than a block is left; the two conditions must
// stay alike.
bool is_special(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Writes the escape of a special byte at `out`; returns its length (2 or 6).
std::size_t write_escape(char* out, unsigned char c) {
    char short_form = 0;
    switch (c) {
        case '"':
            short_form = '"';
            break;
        case '\\':
            short_form = '\\';
            break;
        case '\b':
            short_form = 'b';
            break;
        case '\f':
            short_form = 'f';
            break;
        case '\n':
            short_form = 'n';
            break;
        case '\r':
            short_form = 'r';
            break;
        case '\t':
            short_form = 't';
            break;
        default:
            break;
    }
    out[0] = '\\';
    if (short_form) {
        out[1] = short_form;
        return 2;
    }
    static constexpr char hex[] = "0123456789abcdef";
    out[1] = 'u';
    out[2] = '0';
    out[3] = '0';
    out[4] = hex[c >> 4];
    out[5] = hex[c & 0xF];
    return 6;
}

// Measured by writing the escape, so that the count and the bytes written later cannot disagree.
std::size_t escape_length(unsigned char c) {
    char scratch[6];
    return write_escape(scratch, c);
}

struct Growth {
    std::size_t bytes = 0;  // what the escapes add
    bool ascii = true;
};

Growth escape_growth(std::string_view text) {
    const char* p = text.data();
    std::size_t n = text.size(), i = 0;
    Growth g;
    // The byte itself is already part of the text's size: a newline adds 1, the byte 0x01 adds 5.
    auto add = [&](unsigned char c) { g.bytes += escape_length(c) - 1; };
    scan::Block seen{};
    for (; i + scan::block_size <= n; i += scan::block_size) {
        scan::Block b = scan::load(p + i);
        seen |= b;
        specials(b).each([&](std::size_t k) { add(static_cast<unsigned char>(p[i + k])); });
    }
    unsigned char high = 0;
    for (; i < n; ++i) {
        auto c = static_cast<unsigned char>(p[i]);
        high |= c;
        if (is_special(c)) add(c);
    }
    // A non-ASCII byte has its top bit set, so ORing the bytes together leaves one test for the
    // whole text.
    g.ascii = !scan::Mask(seen).any() && high < 0x80;
    return g;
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
        while (i + scan::block_size <= n && !specials(scan::load(p + i)).any()) i += scan::block_size;
        if (i + scan::block_size <= n) {
            // The loop above stopped at a full block, so that block holds a special byte.
            i += specials(scan::load(p + i)).first();
        } else {
            while (i < n && !is_special(static_cast<unsigned char>(p[i]))) ++i;
            // The last run is not copied yet; the flush after the loop writes it.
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
    for (; end >= scan::block_size; end -= scan::block_size)
        if (scan::Mask m = specials(scan::load(p + end - scan::block_size)); m.any())
            return end - scan::block_size + m.last();
    while (end > 0)
        if (is_special(static_cast<unsigned char>(p[--end]))) return end;
    return std::string::npos;
}

// The writer's own handling of invalid UTF-8, which this file does not repeat.
std::string replaced_literal(std::string_view text) { return compact(Value(std::string(text))); }

// `growth` must be the count for this same `text`, as the writing does not check for room. `text`
// must not point into `out`, whose buffer may move. For the three bytes a, newline, b the literal
// takes 3 + 1 + 2 = 6 bytes.
void append_escaped(std::string& out, std::string_view text, std::size_t growth) {
    std::size_t at = out.size();
    std::size_t length = at + text.size() + growth + 2;
    // The length passed to the operation is not used: libstdc++ 12 passes the new capacity.
    out.resize_and_overwrite(length, [&](char* buf, std::size_t) {
        buf[at] = '"';
        char* end = write_forward(buf + at + 1, text);
        *end = '"';
        return length;
    });
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
    Growth growth = escape_growth(text);
    // ASCII is valid UTF-8 by itself, so the full check runs just for text with higher bytes.
    if (!growth.ascii && !text::is_valid_utf8(text)) {
        out += replaced_literal(text);
        return;
    }
    append_escaped(out, text, growth.bytes);
}

// The ASCII flag goes unread here: malformed bytes would be copied through as they are.
void append_quoted_valid(std::string& out, std::string_view utf8) {
    append_escaped(out, utf8, escape_growth(utf8).bytes);
}

std::string quoted(std::string_view text) {
    std::string out;
    append_quoted(out, text);
    return out;
}

void quote_in_place(std::string& text) {
    Growth growth = escape_growth(text);
    if (!growth.ascii && !text::is_valid_utf8(text)) {
        text = replaced_literal(text);
        return;
    }
    std::size_t n = text.size();
    std::size_t total = n + growth.bytes + 2;
    // Without enough room the literal is built in a second string, which then replaces this one.
    if (total > text.capacity()) {
        text = quoted(std::string_view(text));
        return;
    }
    // From the end backwards: what is still to be read always lies before where it is written.
    text.resize_and_overwrite(total, [&](char* p, std::size_t) {
        // `write_end` stays ahead of `read_end` by 1 plus the growth of what is still unread. For
        // a"b, n is 3 and total is 6: b goes to index 4, the escape to 2 and 3, a to 1, the outer
        // quotes to 5 and 0.
        std::size_t read_end = n, write_end = total - 1;
        p[write_end] = '"';
        for (;;) {
            std::size_t special = last_special_before(p, read_end);
            std::size_t run_start = special == std::string::npos ? 0 : special + 1;
            std::size_t run = read_end - run_start;
            // Source and target may overlap, which memcpy does not allow.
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

namespace {

// The value of the escape "\uXXXX" at `at`, or -1 when none starts there.
int utf16_escape_at(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    int unit = 0;
    for (char c : text.substr(at + 2, 4)) {
        int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : (c | 0x20) >= 'a' && (c | 0x20) <= 'f'    ? (c | 0x20) - 'a' + 10
                                                                : -1;
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

bool is_high_surrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

bool replace_lone_surrogate_escapes(std::string& text) {
    bool replaced = false;
    for (std::size_t at = text.find('\\'); at != std::string::npos; at = text.find('\\', at)) {
        int unit = utf16_escape_at(text, at);
        if (unit < 0) {
            at += 2;  // another escape: its character is not a backslash of its own
            continue;
        }
        if (is_high_surrogate(unit) && is_low_surrogate(utf16_escape_at(text, at + 6))) {
            at += 12;
            continue;
        }
        if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            // Four digits replace four, so the length stays the same. An escape right after a lone
            // high surrogate is then examined by itself.
            text.replace(at + 2, 4, "fffd");
            replaced = true;
        }
        at += 6;
    }
    return replaced;
}

}  // namespace meshlo::json
