#include "base/json.hpp"

#include <charconv>
#include <cmath>
#include <concepts>

#include "base/text.hpp"

namespace meshlo::json {

Context Context::at(std::string_view key) const {
    Context c = *this;
    c.pointer += '/';
    c.pointer += key;
    return c;
}

namespace {

// The shortest text that reads back to the same value, with a decimal point when it would
// otherwise read as an integer ("1.0", "0.95", "1e+30").
template <std::floating_point Number>
std::string decimal_text(Number value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    std::string text(buf, end);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

std::string describe(const Value& v) {
    switch (v.type()) {
        case Value::value_t::null:
            return "null";
        case Value::value_t::boolean:
            return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Value::value_t::number_integer:
            return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case Value::value_t::number_unsigned:
            return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case Value::value_t::number_float:
            return "floating point `" + decimal_text(v.get<double>()) + "`";
        case Value::value_t::string:
            return "string " + Value(text::echoed_value(v.get_ref<const std::string&>())).dump();
        case Value::value_t::array:
            return "sequence";
        case Value::value_t::object:
            return "map";
        case Value::value_t::binary:
            return "byte array";
        default:
            return "unit value";
    }
}

std::string invalid_type(const Value& found, std::string_view expected) {
    return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const Value& found, std::string_view expected) {
    return "invalid value: " + describe(found) + ", expected " + std::string(expected);
}

std::string shortest_f32(float value) { return decimal_text(value); }

Decoded<float> Codec<float>::decode(const Value& v, const Context&) {
    if (!v.is_number()) return std::unexpected(invalid_type(v, expected()));
    double d = v.get<double>();
    // The record holds finite values only. A number rounds to a finite f32 below the midpoint
    // between the largest float and the next power of two; the shortest text of the largest
    // float lies a little above it, so that text reads back too.
    constexpr double first_rounding_to_infinity = 0x1.ffffffp+127;
    if (!std::isfinite(d) || std::fabs(d) >= first_rounding_to_infinity)
        return std::unexpected(invalid_value(v, "a finite f32"));
    return static_cast<float>(d);
}

Ordered Codec<float>::encode(float f) {
    // The writer prints doubles in their shortest form; going through the float's own
    // shortest text makes 0.95f come out as "0.95" instead of its double expansion.
    std::string text = shortest_f32(f);
    double d = 0;
    std::from_chars(text.data(), text.data() + text.size(), d);
    return d;
}

namespace {

// Deeper nesting than this is refused, so that no later walk over a document can run
// out of stack and a small text cannot grow into a huge tree.
constexpr std::size_t max_depth = 128;

struct TooDeep {};

// Line and column (from 1) of the bracket that opens nesting level `depth`.
std::string position_of_depth(std::string_view text, std::size_t depth) {
    std::size_t line = 1, column = 0, level = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        ++column;
        if (c == '\n') line++, column = 0;
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"')
            in_string = true;
        else if (c == ']' || c == '}')
            --level;
        else if ((c == '[' || c == '{') && ++level == depth)
            break;
    }
    return "line " + std::to_string(line) + " column " + std::to_string(column);
}

// Tracks where the parser is, to record the objects in which a key repeats.
class DuplicateTracker {
public:
    explicit DuplicateTracker(DuplicateKeys& out) : out_(out) {}

    bool on_event(nlohmann::json::parse_event_t event, const Value& parsed) {
        using E = nlohmann::json::parse_event_t;
        switch (event) {
            case E::object_start:
            case E::array_start:
                count_element();
                frames_.push_back(Frame{event == E::object_start, {}, 0, {}});
                if (frames_.size() > max_depth) throw TooDeep{};
                break;
            case E::object_end:
            case E::array_end:
                if (!frames_.empty()) frames_.pop_back();
                break;
            case E::key: {
                auto& top = frames_.back();
                top.key = parsed.get<std::string>();
                if (!top.seen.insert(top.key).second) out_.insert(pointer_of_top() + "/" + top.key);
                break;
            }
            case E::value:
                count_element();
                break;
        }
        return true;
    }

private:
    struct Frame {
        bool object;
        std::string key;
        std::size_t index;
        std::set<std::string> seen;
    };

    void count_element() {
        if (!frames_.empty() && !frames_.back().object) frames_.back().index++;
    }

    std::string pointer_of_top() const {
        std::string p;
        for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
            p += '/';
            p += frames_[i].object ? frames_[i].key : std::to_string(frames_[i].index - 1);
        }
        return p;
    }

    DuplicateKeys& out_;
    std::vector<Frame> frames_;
};

std::string strip_exception_prefix(const char* what) {
    std::string text = what;
    if (!text.empty() && text[0] == '[') {
        auto close = text.find("] ");
        if (close != std::string::npos) text = text.substr(close + 2);
    }
    return text;
}

}  // namespace

bool refused_outright(std::string_view text) { return text.starts_with("\xEF\xBB\xBF") || text::has_nul(text); }

Decoded<Document> parse_document(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("expected value at line 1 column 1");
    if (auto nul = text.find('\0'); nul != std::string_view::npos)
        return std::unexpected("a NUL byte at offset " + std::to_string(nul) + " is not JSON");
    Document doc;
    DuplicateTracker tracker(doc.duplicates);
    try {
        doc.value = Value::parse(
            text.begin(), text.end(),
            [&](int, nlohmann::json::parse_event_t event, Value& parsed) { return tracker.on_event(event, parsed); },
            true, false);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(strip_exception_prefix(e.what()));
    } catch (const TooDeep&) {
        return std::unexpected("recursion limit exceeded at " + position_of_depth(text, max_depth + 1));
    }
    return doc;
}

}  // namespace meshlo::json
