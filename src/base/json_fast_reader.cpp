#include "base/json_fast_reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include <simdjson.h>

#include "base/json.hpp"
#include "base/json_escape.hpp"

namespace meshlo::json {

namespace {

namespace dom = simdjson::dom;

// A parser that grew for a larger text gives its memory back before the next small one.
constexpr std::size_t kept_capacity = 1 << 20;

// Whether brackets outside strings nest deeper than `limit`.
bool nesting_exceeds(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

struct Member {
    std::string_view key;
    dom::element value;
};

void write_double(std::string& out, double d) {
    // The kit's writer prints doubles with this routine of its JSON library.
    std::array<char, 64> buf;
    char* end = nlohmann::detail::to_chars(buf.data(), buf.data() + buf.size(), d);
    out.append(buf.data(), end);
}

template <class Integer>
void write_integer(std::string& out, Integer n) {
    std::array<char, 24> buf;
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), n);
    out.append(buf.data(), end);
}

// Stable, so that of repeated keys the last stays last. Objects are mostly small: sorting
// them by insertion takes no buffer.
void sort_by_key(std::vector<Member>::iterator begin, std::vector<Member>::iterator end) {
    auto by_key = [](const Member& a, const Member& b) { return a.key < b.key; };
    if (end - begin > 16) return std::stable_sort(begin, end, by_key);
    for (auto i = begin; i != end; ++i)
        for (auto j = i; j != begin && by_key(*j, *(j - 1)); --j) std::iter_swap(j, j - 1);
}

// Members of all open objects, each object's own slice at the end while it is written.
void write_element(std::string& out, dom::element e, std::vector<Member>& members) {
    switch (e.type()) {
        case dom::element_type::OBJECT: {
            std::size_t first = members.size();
            for (auto field : dom::object(e)) members.push_back({field.key, field.value});
            sort_by_key(members.begin() + static_cast<std::ptrdiff_t>(first), members.end());
            out += '{';
            bool separator = false;
            for (std::size_t i = first; i < members.size(); ++i) {
                if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;  // the last one holds
                if (separator) out += ',';
                separator = true;
                append_quoted_valid(out, members[i].key);  // the parser checked the UTF-8
                out += ':';
                write_element(out, members[i].value, members);
            }
            out += '}';
            members.resize(first);
            break;
        }
        case dom::element_type::ARRAY: {
            out += '[';
            bool separator = false;
            for (dom::element item : dom::array(e)) {
                if (separator) out += ',';
                separator = true;
                write_element(out, item, members);
            }
            out += ']';
            break;
        }
        case dom::element_type::STRING:
            append_quoted_valid(out, std::string_view(e));
            break;
        case dom::element_type::INT64:
            write_integer(out, std::int64_t(e));
            break;
        case dom::element_type::UINT64:
            write_integer(out, std::uint64_t(e));
            break;
        case dom::element_type::DOUBLE:
            write_double(out, double(e));
            break;
        case dom::element_type::BOOL:
            out += bool(e) ? "true" : "false";
            break;
        case dom::element_type::NULL_VALUE:
            out += "null";
            break;
    }
}

}  // namespace

struct FastReader::State {
    std::size_t max_depth;
    dom::parser parser;
    dom::element root;
    // Texts the fast parser declines are read by the JSON kit instead, so that exactly the
    // kit's texts are read: integers beyond 64 bits, and texts at
    // the depth limit whose innermost value is not an empty array or object (the fast
    // parser counts that value as a level of its own).
    std::optional<Value> fallback;
    mutable std::vector<Member> members;

    bool parser_usable = false;

    void reset_parser() {
        parser = dom::parser();
        // Fails only without memory; the kit then reads everything.
        parser_usable = parser.allocate(dom::MINIMAL_DOCUMENT_CAPACITY, max_depth) == simdjson::SUCCESS;
    }
};

FastReader::FastReader(std::size_t max_depth) : state_(std::make_unique<State>()) {
    state_->max_depth = max_depth;
    state_->reset_parser();
}

FastReader::~FastReader() = default;

bool FastReader::read(std::string_view text) {
    State& s = *state_;
    s.fallback.reset();
    if (refused_outright(text)) return false;
    if (s.parser.capacity() > kept_capacity && text.size() <= kept_capacity) s.reset_parser();
    if (s.parser_usable) {
        auto parsed = s.parser.parse(text.data(), text.size(), true);
        if (!parsed.error()) {
            s.root = parsed.value_unsafe();
            return true;
        }
    }
    if (nesting_exceeds(text, s.max_depth)) return false;
    Value value = Value::parse(text, nullptr, false);
    if (value.is_discarded()) return false;
    s.fallback = std::move(value);
    return true;
}

std::optional<std::string_view> FastReader::root_string(std::string_view key) const {
    const State& s = *state_;
    if (s.fallback) {
        if (!s.fallback->is_object()) return std::nullopt;
        auto it = s.fallback->find(key);
        if (it == s.fallback->end() || !it->is_string()) return std::nullopt;
        return std::string_view(it->get_ref<const std::string&>());
    }
    if (!s.root.is_object()) return std::nullopt;
    std::optional<dom::element> last;
    for (auto field : dom::object(s.root))
        if (field.key == key) last = field.value;
    if (!last || !last->is_string()) return std::nullopt;
    return std::string_view(*last);
}

void FastReader::write_sorted(std::string& out) const {
    if (const auto& fallback = state_->fallback)
        out += compact(*fallback);
    else
        write_element(out, state_->root, state_->members);
}

}  // namespace meshlo::json
