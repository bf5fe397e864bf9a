#include "project_sync/url.hpp"

// The steps follow the WHATWG URL Standard (https://url.spec.whatwg.org/), by section:
// 1.3 Percent-encoded bytes (the C0 control, query, path and userinfo percent-encode sets,
// percent-decode); 3.5 Host parsing (the host parser, the ends-in-a-number checker, the
// IPv4 number parser, the IPv4 and IPv6 parsers; forbidden domain code points are defined in
// 3.2); 3.6 Host serializing (IPv6 compression); 4.4 URL parsing (the basic URL parser's
// scheme, authority, host, port and path states, single- and double-dot path segments); 4.5
// URL serializing.

#include <algorithm>
#include <utility>
#include <vector>

namespace meshlo::project_sync {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Gives -1 for a character that is no hex digit. ipv4_number uses it for decimal and octal too, by
// comparing the result with the radix.
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
// Changes ASCII letters only and does not depend on the locale, unlike std::tolower.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::unexpected<Error> malformed(std::string reason) { return fail(std::move(reason)); }

// Leading and trailing C0 controls and spaces go, and so do tabs and line breaks anywhere.
std::string strip(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    // This happens before any parsing, so a scheme with a tab in its middle still reads as http.
    std::string out;
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    return out;
}

// ---- percent-encode sets ---------------------------------------------------------

bool c0_set(unsigned char c) { return c < 0x20 || c > 0x7E; }
// A ? is not in this set, since inside a query it is plain data; in a path it would start the
// query, so path_set has it.
bool query_set(unsigned char c) {
    return c0_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
}
bool path_set(unsigned char c) {
    return c0_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' ||
           c == '}';
}
// Adds the characters that separate the parts of an authority, so an @ or : within a name is not
// taken for a separator when the address is written out. The range covers [, \, ] and ^.
bool userinfo_set(unsigned char c) {
    return path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') ||
           c == '|';
}

// The % sign is in none of the sets, so an escape already present stays as it is: %20 does not
// become %2520.
std::string percent_encode(std::string_view in, bool (*in_set)(unsigned char)) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : in) {
        auto c = static_cast<unsigned char>(ch);
        if (!in_set(c)) {
            out += ch;
            continue;
        }
        out += '%';
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
    return out;
}

std::string percent_decode(std::string_view in) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        // A % without two hex digits after it is kept as text. Decoding is a single pass, so %2541
        // gives %41 and not A.
        if (in[i] == '%' && i + 2 < in.size() && hex_value(in[i + 1]) >= 0 && hex_value(in[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

// ---- hosts -----------------------------------------------------------------------

std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Runs one step past the end to push the last part too. The result is therefore never empty:
    // an empty string gives one empty part.
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i < s.size() && s[i] != '.') continue;
        parts.push_back(s.substr(start, i - start));
        start = i + 1;
    }
    return parts;
}

// One part of an IPv4 address: decimal, octal after a leading 0, hex after 0x.
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    int radix = 10;
    // 0x7f is 127 and 017 is 15. A lone 0 stays decimal, and 0x with no digits after it counts as
    // 0.
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        radix = 16;
        s.remove_prefix(2);
    } else if (s.size() >= 2 && s[0] == '0') {
        radix = 8;
        s.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : s) {
        int digit = hex_value(c);
        if (digit < 0 || digit >= radix) return std::nullopt;
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
        if (value > (1ull << 40)) value = 1ull << 40;  // far over any part's range; keeps it from overflowing
    }
    return value;
}

std::vector<std::string_view> labels_without_final_dot(std::string_view host) {
    auto parts = split_dots(host);
    // Drops one final dot, so "example.com." ends in com. A single empty part is kept, so callers
    // may use back().
    if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    return parts;
}

bool ends_in_a_number(std::string_view host) {
    auto parts = labels_without_final_dot(host);
    std::string_view last = parts.back();
    // Digits alone are enough, even if they form no valid number: 09 is bad octal, but it must
    // reach parse_ipv4 and fail there instead of passing as a domain.
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
    return ipv4_number(last).has_value();
}

// The last part fills all the bytes the earlier parts leave. 127.1 has two numbers, so the last
// may be up to 2^24 - 1, and the address is 127 << 24 plus 1, which is 127.0.0.1.
Result<std::uint32_t> parse_ipv4(std::string_view host) {
    auto parts = labels_without_final_dot(host);
    if (parts.size() > 4) return malformed("IPv4 address with too many parts");
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto n = ipv4_number(part);
        if (!n) return malformed("IPv4 address part is not a number");
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return malformed("IPv4 address part out of range");
    // The bound is 1 << 8 with four numbers and 1 << 32 with one, hence the 64-bit shift.
    if (numbers.back() >= (1ull << (8 * (5 - numbers.size())))) return malformed("IPv4 address out of range");
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
    std::array<std::uint16_t, 8> address{};
    // piece is the index of the next 16-bit group to fill. compress is the index just after the ::
    // gap, or -1 while none was seen.
    int piece = 0, compress = -1;
    std::size_t p = 0;
    // Past the end this gives a zero character, which is neither a digit nor a separator, so
    // looking ahead needs no bounds test.
    auto at = [&](std::size_t i) { return i < in.size() ? in[i] : '\0'; };
    auto bad = [] { return malformed("invalid IPv6 address"); };
    if (at(p) == ':') {
        if (at(p + 1) != ':') return bad();
        p += 2;
        compress = ++piece;
    }
    while (p < in.size()) {
        if (piece == 8) return bad();
        if (at(p) == ':') {
            // With a second :: the lengths of the two gaps could not be told apart.
            if (compress != -1) return bad();
            ++p;
            compress = ++piece;
            continue;
        }
        int value = 0, length = 0;
        // Stops after four digits; a fifth matches none of the cases below and is refused.
        while (length < 4 && hex_value(at(p)) >= 0) {
            value = value * 16 + hex_value(at(p));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0) return bad();
            // The digits just read were the first decimal part of an embedded IPv4 address, so
            // they are read again as decimal. That address fills two groups, so piece may be 6 at
            // most.
            p -= static_cast<std::size_t>(length);
            if (piece > 6) return bad();
            int seen = 0;
            while (p < in.size()) {
                int part = -1;
                if (seen > 0) {
                    if (at(p) == '.' && seen < 4)
                        ++p;
                    else
                        return bad();
                }
                if (!is_digit(at(p))) return bad();
                while (is_digit(at(p))) {
                    int digit = at(p) - '0';
                    // Another digit after a part of 0 fails, so 01 is refused here, while
                    // ipv4_number would read it as octal.
                    if (part == -1)
                        part = digit;
                    else if (part == 0)
                        return bad();
                    else
                        part = part * 10 + digit;
                    if (part > 255) return bad();
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + part);
                ++seen;
                if (seen == 2 || seen == 4) ++piece;
            }
            if (seen != 4) return bad();
            break;
        }
        if (at(p) == ':') {
            ++p;
            if (p >= in.size()) return bad();
        } else if (p < in.size()) {
            return bad();
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress != -1) {
        // Moves the groups read after the gap to the end and leaves zeros between. For 1::2 the 2
        // sits at index 2, with compress 2 and piece 3, so one swap takes it to index 7.
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return bad();
    }
    return address;
}

std::string ipv6_text(const std::array<std::uint16_t, 8>& a) {
    // Starting at length 1 means a single zero group is written as 0, and the strict comparison
    // below lets the first of two equally long runs win.
    int best = -1, best_len = 1;
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && a[j] == 0) ++j;
        if (j - i > best_len) best = i, best_len = j - i;
        i = j == i ? i + 1 : j;
    }
    std::string out = "[";
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        if (i == best) {
            // Past the start, the group before has already written one colon, so a second
            // completes the ::, as in 1::2.
            out += i == 0 ? "::" : ":";
            i += best_len - 1;
            continue;
        }
        std::string piece;
        std::uint16_t v = a[i];
        // The loop body runs once even for 0, so a zero group outside the chosen run still gets
        // its digit.
        do piece.insert(piece.begin(), digits[v & 0xF]), v >>= 4;
        while (v);
        out += piece;
        if (i != 7) out += ':';
    }
    return out + "]";
}

bool forbidden_in_domain(unsigned char c) {
    static constexpr std::string_view forbidden = " #%/:<>?@[\\]^|";
    return c < 0x20 || c == 0x7F || forbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

Result<> parse_host(std::string_view input, Url& url) {
    if (input.starts_with('[')) {
        if (!input.ends_with(']')) return malformed("unclosed IPv6 address");
        auto address = TRY(parse_ipv6(input.substr(1, input.size() - 2)));
        url.host_kind = HostKind::ipv6;
        url.ipv6 = address;
        url.host = ipv6_text(address);
        return {};
    }
    // Decoding comes before the checks, so %2F is refused as a slash and %31 counts as the digit 1
    // in the number test.
    std::string domain = percent_decode(input);
    if (domain.empty()) return malformed("empty host");
    for (char& c : domain) {
        auto u = static_cast<unsigned char>(c);
        // International names are not converted here; they have to arrive in their ASCII form.
        if (u >= 0x80) return malformed("host outside ASCII");
        if (forbidden_in_domain(u)) return malformed("forbidden character in host");
        c = lower(c);
    }
    // A host whose last label looks like a number is an IPv4 address or an error; it does not fall
    // back to a domain.
    if (ends_in_a_number(domain)) {
        auto address = TRY(parse_ipv4(domain));
        url.host_kind = HostKind::ipv4;
        url.ipv4 = address;
        url.host = std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
                   std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
        return {};
    }
    url.host_kind = HostKind::domain;
    url.host = std::move(domain);
    return {};
}

// ---- authority, path, query --------------------------------------------------------

Result<> parse_authority(std::string_view authority, Url& url) {
    // The last @ is the separator: in a@b@host the user info is a@b, written as a%40b, and the
    // host is host.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        std::string_view info = authority.substr(0, at);
        auto colon = info.find(':');
        std::string user = percent_encode(info.substr(0, colon), userinfo_set);
        std::string password =
            colon == std::string_view::npos ? "" : percent_encode(info.substr(colon + 1), userinfo_set);
        url.userinfo = password.empty() ? user : user + ":" + password;
        authority.remove_prefix(at + 1);
    }
    std::size_t host_end = authority.size();
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        // Colons inside the brackets belong to the address, so the port is looked for after ].
        // Without a ] the whole text goes to parse_host, which refuses it.
        host_end = close == std::string_view::npos ? authority.size() : close + 1;
    } else {
        host_end = std::min(host_end, authority.find(':'));
    }
    TRY(parse_host(authority.substr(0, host_end), url));

    std::string_view rest = authority.substr(host_end);
    if (rest.empty()) return {};
    if (rest.front() != ':') return malformed("invalid characters after the host");
    rest.remove_prefix(1);
    // A colon with no digits after it is accepted and means no port.
    if (rest.empty()) return {};
    std::uint32_t port = 0;
    for (char c : rest) {
        if (!is_digit(c)) return malformed("invalid port");
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
        // Tested after each digit, so a long run of digits fails before port can overflow.
        if (port > 65535) return malformed("port out of range");
    }
    std::uint16_t default_port = url.scheme == "https" ? 443 : 80;
    // A default port is left unset, so https with :443 and without it give the same address.
    if (port != default_port) url.port = static_cast<std::uint16_t>(port);
    return {};
}

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
// Escaped dots count as well, in either case, so %2E. climbs one level just as .. does.
bool is_double_dot(std::string_view s) {
    if (s.size() == 2) return s == "..";
    std::string l;
    for (char c : s) l += lower(c);
    return l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

std::string serialise_path(std::string_view path) {
    if (!path.empty()) path.remove_prefix(1);  // the separator that ended the authority
    std::vector<std::string> segments;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/' && path[i] != '\\') continue;
        std::string_view segment = path.substr(start, i - start);
        bool last = i == path.size();
        if (is_double_dot(segment)) {
            // At the top there is nothing left to remove, so /../a becomes /a.
            if (!segments.empty()) segments.pop_back();
            // The empty segment keeps the final slash: /a/b/.. becomes /a/.
            if (last) segments.emplace_back();
        } else if (is_single_dot(segment)) {
            if (last) segments.emplace_back();
        } else {
            segments.push_back(percent_encode(segment, path_set));
        }
        start = i + 1;
    }
    std::string out;
    for (const auto& s : segments) out += "/" + s;
    return out.empty() ? "/" : out;
}

}  // namespace

// An IPv6 host already carries its brackets, so the port can follow directly.
std::string Url::fetch_address() const {
    std::string out = scheme + "://";
    if (!userinfo.empty()) out += userinfo + "@";
    out += host;
    if (port) out += ":" + std::to_string(*port);
    return out + path_and_query;
}

Result<Url> parse_url(std::string_view text) {
    std::string input = strip(text);
    Url url;
    std::size_t colon = input.find(':');
    if (input.empty() || !is_alpha(input[0]) || colon == std::string::npos)
        return malformed("relative URL without a base");
    for (std::size_t i = 0; i < colon; ++i) {
        char c = input[i];
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.')
            return malformed("relative URL without a base");
        url.scheme += lower(c);
    }
    // Another scheme returns here with only the scheme filled in, so a caller must look at the
    // scheme before using the host or path.
    if (url.scheme != "http" && url.scheme != "https") return url;

    std::string_view rest = std::string_view(input).substr(colon + 1);
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    std::size_t authority_end = std::min(rest.size(), rest.find_first_of("/\\?#"));
    TRY(parse_authority(rest.substr(0, authority_end), url));

    rest.remove_prefix(authority_end);
    // The fragment is cut before the search for ?, so a ? after # does not start a query.
    rest = rest.substr(0, rest.find('#'));
    std::size_t query = rest.find('?');
    url.path_and_query = serialise_path(rest.substr(0, query));
    if (query != std::string_view::npos) url.path_and_query += "?" + percent_encode(rest.substr(query + 1), query_set);
    return url;
}

}  // namespace meshlo::project_sync
