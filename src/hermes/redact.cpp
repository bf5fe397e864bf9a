/*
 * Produces a copy of an agent line with credentials replaced by markers. The first pass recognises
 * secrets by their shape: it jumps from one possible rule start to the next, copies the text
 * between, and writes a marker where a matcher succeeds. SecretMask then removes known values
 * wherever they still stand, whatever surrounds them. The matchers return the position after the
 * match, and 0 for no match, which cannot be confused with a real end because a match is never
 * empty.
 */
#include "hermes/redact.hpp"

#include <algorithm>

#include "base/byte_scan.hpp"
#include "base/json_escape.hpp"

namespace meshlo::hermes {

namespace {

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_blank(char c) { return c == ' ' || c == '\t'; }
// Every rule needs at least its first two characters: `"a`, `be` (any case), `ey`, `sk`.
bool may_start_rule(char c, char next) {
    return (c == '"' && next == 'a') || ((c | 0x20) == 'b' && (next | 0x20) == 'e') || (c == 'e' && next == 'y') ||
           (c == 's' && next == 'k');
}

// The first position from `from` on where a rule may start, or the end.
std::size_t next_rule_start(std::string_view s, std::size_t from) {
    const char* p = s.data();
    // Compares a block with the same block shifted by one byte, testing many character pairs at
    // once. Each round reads block_size + 1 bytes, hence the extra 1 in the bound, which keeps the
    // second load inside the line.
    for (; from + scan::block_size + 1 <= s.size(); from += scan::block_size) {
        scan::Block c = scan::load(p + from), next = scan::load(p + from + 1);
        scan::Mask m(((c == '"') & (next == 'a')) | (((c | 0x20) == 'b') & ((next | 0x20) == 'e')) |
                     ((c == 'e') & (next == 'y')) | ((c == 's') & (next == 'k')));
        if (m.any()) return from + m.first();
    }
    // The rest, too short for a block, is tested pair by pair. A single last byte cannot start a
    // rule, so the end is returned and the caller copies that byte as it is.
    for (; from + 1 < s.size(); ++from)
        if (may_start_rule(p[from], p[from + 1])) return from;
    return s.size();
}

std::size_t run_end(std::string_view s, std::size_t from, auto&& in_run) {
    while (from < s.size() && in_run(s[from])) ++from;
    return from;
}

// `"name"`, blanks, a colon, blanks, then a string up to the next double quote; returns the
// position after that closing quote, or 0.
std::size_t match_member(std::string_view s, std::size_t at, std::string_view quoted_name) {
    // The name is compared with its quotes, so "api_key_id" does not match "api_key".
    if (s.substr(at, quoted_name.size()) != quoted_name) return 0;
    std::size_t p = run_end(s, at + quoted_name.size(), is_blank);
    if (p >= s.size() || s[p] != ':') return 0;
    p = run_end(s, p + 1, is_blank);
    if (p >= s.size() || s[p] != '"') return 0;
    std::size_t close = s.find('"', p + 1);
    // A string that is not closed on this line is no match.
    return close == std::string_view::npos ? 0 : close + 1;
}

bool is_bearer(std::string_view s, std::size_t at) {
    static constexpr std::string_view word = "bearer ";
    // `at` is below the size, so the subtraction cannot wrap around.
    if (s.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = s[at + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

// End of the JWT-like run starting at `at`, or 0.
std::size_t match_jwt(std::string_view s, std::size_t at) {
    if (s.substr(at, 3) != "eyJ" || at + 3 >= s.size()) return 0;
    std::size_t end = run_end(s, at + 3, [](char c) { return is_ascii_alnum(c) || c == '_' || c == '-' || c == '.'; });
    if (end == at + 3) return 0;  // "at least one more character" of the run
    auto dots =
        std::count(s.begin() + static_cast<std::ptrdiff_t>(at), s.begin() + static_cast<std::ptrdiff_t>(end), '.');
    // A run needs exactly two dots and at least six characters in all: "eyJa.b.c" matches, while
    // "eyJab.c" with one dot and "eyJ.." with five characters do not.
    if (dots != 2 || end - at < 6) return 0;
    return end;
}

std::size_t match_secret_key(std::string_view s, std::size_t at) {
    if (s.substr(at, 3) != "sk-") return 0;
    std::size_t end = run_end(s, at + 3, [](char c) { return is_ascii_alnum(c) || c == '_' || c == '-'; });
    // At least 20 characters must follow "sk-", so the shortest match is 23 long and a word such
    // as "sk-test" is left alone.
    return end - (at + 3) >= 20 ? end : 0;
}

// Searching goes on behind the inserted text, so a replacement is not searched again. `value` must
// not be empty, as an empty one would be found at every position and the string would grow without
// end; the minimum secret length ensures this.
void replace_all(std::string& s, std::string_view value, std::string_view replacement) {
    for (std::size_t at = s.find(value); at != std::string::npos; at = s.find(value, at + replacement.size()))
        s.replace(at, value.size(), replacement);
}

}  // namespace

void redact_agent_line(std::string_view s, std::string& out) {
    out.clear();
    out.reserve(s.size());
    std::size_t i = next_rule_start(s, 0);
    out.append(s, 0, i);
    while (i < s.size()) {
        char c = s[i];
        std::size_t end = 0;
        if (c == '"') {
            if ((end = match_member(s, i, "\"api_key\"")))
                out += "\"api_key\":\"<REDACTED>\"";
            else if ((end = match_member(s, i, "\"apiKey\"")))
                out += "\"apiKey\":\"<REDACTED>\"";
        } else if ((c == 'b' || c == 'B') && is_bearer(s, i)) {
            // The token starts 7 characters on, after "bearer ". It may be empty: the marker is
            // written even then, and in this spelling whatever the case of the input.
            end = run_end(s, i + 7, [](char ch) { return is_ascii_alnum(ch) || ch == '.' || ch == '_' || ch == '-'; });
            out += "Bearer <REDACTED>";
        } else if (c == 'e' && (end = match_jwt(s, i))) {
            out += "<JWT-REDACTED>";
        } else if (c == 's' && (end = match_secret_key(s, i))) {
            out += "sk-<REDACTED>";
        }
        // After a match the scan resumes right behind it, without copying the matched text.
        if (end) {
            i = end;
            continue;
        }
        // Copy up to the next place where a rule may start. Rules start with ASCII bytes, so
        // such a place never lies inside a multi-byte character.
        std::size_t next = next_rule_start(s, i + 1);
        out.append(s, i, next - i);
        i = next;
    }
}

std::string redact_agent_line(std::string_view line) {
    std::string out;
    redact_agent_line(line, out);
    return out;
}

SecretMask::SecretMask(const std::vector<std::string>& secrets) {
    auto add = [this](std::string form) {
        if (std::find(forms_.begin(), forms_.end(), form) == forms_.end()) forms_.push_back(std::move(form));
    };
    for (const auto& secret : secrets) {
        if (secret.size() < min_masked_secret_length) continue;
        add(secret);
        std::string literal = json::quoted(secret);
        // Drops the quotes that json::quoted puts around the value, since the secret may be only a
        // part of a longer JSON string.
        std::string escaped = literal.substr(1, literal.size() - 2);
        add(escaped);
        std::string slash_escaped;
        // For the secret "abcd/efgh" this gives "abcd\/efgh". Without a slash the form equals the
        // escaped one, and `add` drops the duplicate.
        for (char c : escaped) slash_escaped += c == '/' ? std::string("\\/") : std::string(1, c);
        add(std::move(slash_escaped));
    }
    std::stable_sort(forms_.begin(), forms_.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
}

void SecretMask::apply(std::string& text) const {
    for (const auto& form : forms_) replace_all(text, form, "<REDACTED>");
}

void redact_agent_line(std::string_view line, const SecretMask& mask, std::string& out) {
    // The shape rules run on the untouched line; masking first would put "<", which ends a token
    // run, into the text they have to recognise.
    redact_agent_line(line, out);
    mask.apply(out);
}

std::string redact_agent_line(std::string_view line, const std::vector<std::string>& secrets) {
    std::string out;
    redact_agent_line(line, SecretMask(secrets), out);
    return out;
}

}  // namespace meshlo::hermes
