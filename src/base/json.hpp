#pragma once
// The typed JSON kit: records describe their fields once and get a decoder with
// serde-style messages ("invalid type: null, expected a string", "missing field `side`")
// and writers for the compact and the pretty layout.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace meshlo::json {

using Value = nlohmann::json;            // parsed input, and free-form maps (keys in byte order)
using Ordered = nlohmann::ordered_json;  // records written with their declared field order

template <class T>
using Decoded = std::expected<T, std::string>;

// JSON pointers ("/panelsChat") of the objects in which a key occurred twice, with that key.
using DuplicateKeys = std::set<std::string>;

struct Context {
    const DuplicateKeys* duplicates = nullptr;
    std::string pointer;  // where the value being decoded sits in the document
    Context at(std::string_view key) const;
};

// How the decoder names a value it found: "null", "integer `5`", "floating point `1.5`",
// "boolean `true`", "string \"x\"", "sequence", "map".
std::string describe(const Value& found);
std::string invalid_type(const Value& found, std::string_view expected);
std::string invalid_value(const Value& found, std::string_view expected);

// Shortest decimal text of a float that reads back to the same 32-bit value ("0.95", "1.0").
std::string shortest_f32(float value);

template <class T, class = void>
struct
    Codec;  // static Decoded<T> decode(const Value&, const Context&); static Ordered encode(const T&); static std::string expected();

// ---- scalar codecs -------------------------------------------------------------

template <>
struct Codec<std::string> {
    static std::string expected() { return "a string"; }
    static Decoded<std::string> decode(const Value& v, const Context&) {
        if (!v.is_string()) return std::unexpected(invalid_type(v, expected()));
        return v.get<std::string>();
    }
    static Ordered encode(const std::string& s) { return s; }
};

template <>
struct Codec<bool> {
    static std::string expected() { return "a boolean"; }
    static Decoded<bool> decode(const Value& v, const Context&) {
        if (!v.is_boolean()) return std::unexpected(invalid_type(v, expected()));
        return v.get<bool>();
    }
    static Ordered encode(bool b) { return b; }
};

template <class I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
    static std::string expected() { return (std::is_signed_v<I> ? "i" : "u") + std::to_string(sizeof(I) * 8); }
    static Decoded<I> decode(const Value& v, const Context&) {
        if (v.is_number_unsigned()) {
            auto n = v.get<std::uint64_t>();
            if (n > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
                return std::unexpected(invalid_value(v, expected()));
            return static_cast<I>(n);
        }
        if (v.is_number_integer()) {
            auto n = v.get<std::int64_t>();
            if (n < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
                (n > 0 && static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::numeric_limits<I>::max())))
                return std::unexpected(invalid_value(v, expected()));
            return static_cast<I>(n);
        }
        return std::unexpected(invalid_type(v, expected()));
    }
    static Ordered encode(I n) { return n; }
};

template <>
struct Codec<float> {
    static std::string expected() { return "f32"; }
    static Decoded<float> decode(const Value& v, const Context&);
    static Ordered encode(float f);
};

template <>
struct Codec<double> {
    static std::string expected() { return "f64"; }
    static Decoded<double> decode(const Value& v, const Context&) {
        if (!v.is_number()) return std::unexpected(invalid_type(v, expected()));
        return v.get<double>();
    }
    static Ordered encode(double d) { return d; }
};

// Any JSON value, passed through.
template <>
struct Codec<Value> {
    static std::string expected() { return "any valid JSON value"; }
    static Decoded<Value> decode(const Value& v, const Context&) { return v; }
    static Ordered encode(const Value& v) { return Ordered::parse(v.dump()); }
};

template <class T>
struct Codec<std::optional<T>> {
    static std::string expected() { return "option"; }
    static Decoded<std::optional<T>> decode(const Value& v, const Context& c) {
        if (v.is_null()) return std::optional<T>{};
        return std::optional<T>(TRY(Codec<T>::decode(v, c)));
    }
    static Ordered encode(const std::optional<T>& o) { return o ? Codec<T>::encode(*o) : Ordered(nullptr); }
};

template <class T>
struct Codec<std::vector<T>> {
    static std::string expected() { return "a sequence"; }
    static Decoded<std::vector<T>> decode(const Value& v, const Context& c) {
        if (!v.is_array()) return std::unexpected(invalid_type(v, expected()));
        std::vector<T> out;
        out.reserve(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
            out.push_back(TRY(Codec<T>::decode(v[i], c.at(std::to_string(i)))));
        }
        return out;
    }
    static Ordered encode(const std::vector<T>& items) {
        Ordered arr = Ordered::array();
        for (const auto& item : items) arr.push_back(Codec<T>::encode(item));
        return arr;
    }
};

// A free-form map of texts: written with its keys in byte order.
template <class T>
struct Codec<std::map<std::string, T>> {
    static std::string expected() { return "a map"; }
    static Decoded<std::map<std::string, T>> decode(const Value& v, const Context& c) {
        if (!v.is_object()) return std::unexpected(invalid_type(v, expected()));
        std::map<std::string, T> out;
        for (const auto& [k, item] : v.items()) {
            out.emplace(k, TRY(Codec<T>::decode(item, c.at(k))));
        }
        return out;
    }
    static Ordered encode(const std::map<std::string, T>& m) {
        Ordered obj = Ordered::object();
        for (const auto& [k, item] : m) obj[k] = Codec<T>::encode(item);
        return obj;
    }
};

// ---- enumerations: snake_case JSON text, PascalCase log name ----------------------

template <class E>
struct EnumName {
    E value;
    const char* json;
    const char* log;
};

// A type opts in by declaring `std::span<const EnumName<E>> enum_names(std::type_identity<E>)`.
template <class E>
concept NamedEnum = std::is_enum_v<E> && requires {
    enum_names(std::type_identity<E>{});
};

template <NamedEnum E>
const char* json_name(E e) {
    for (const auto& n : enum_names(std::type_identity<E>{}))
        if (n.value == e) return n.json;
    return "";
}
template <NamedEnum E>
const char* log_name(E e) {
    for (const auto& n : enum_names(std::type_identity<E>{}))
        if (n.value == e) return n.log;
    return "";
}

template <NamedEnum E>
struct Codec<E> {
    static std::string expected() { return "a variant name"; }
    static Decoded<E> decode(const Value& v, const Context&) {
        if (!v.is_string()) return std::unexpected(invalid_type(v, "variant identifier"));
        const auto& s = v.get_ref<const std::string&>();
        for (const auto& n : enum_names(std::type_identity<E>{}))
            if (s == n.json) return n.value;
        return std::unexpected("unknown variant `" + s + "`");
    }
    static Ordered encode(E e) { return json_name(e); }
};

// ---- records ---------------------------------------------------------------------

enum class Missing {
    use_default,  // a missing key keeps the record's default
    required,     // a missing key fails ("missing field `{}`")
};
enum class Absent {
    write_null,  // an empty optional is written as null
    leave_out,   // an empty optional is left out (status records)
};

template <class T>
class Record {
public:
    Record(std::string name, std::function<T()> defaults) : name_(std::move(name)), defaults_(std::move(defaults)) {}

    template <class F>
    Record& field(const char* key, F T::*member, Missing missing = Missing::use_default,
                  Absent absent = Absent::write_null) {
        FieldSpec spec;
        spec.key = key;
        spec.missing = missing;
        spec.decode = [member](T& obj, const Value& v, const Context& c) -> std::optional<std::string> {
            auto decoded = Codec<F>::decode(v, c);
            if (!decoded) return decoded.error();
            obj.*member = std::move(*decoded);
            return std::nullopt;
        };
        // By copy as used: `absent` matters only to a field that can be absent.
        spec.encode = [=](const T& obj, Ordered& out) {
            if constexpr (requires(const F& f) { f.has_value(); }) {
                if (absent == Absent::leave_out && !(obj.*member).has_value()) return;
            }
            out[key] = Codec<F>::encode(obj.*member);
        };
        fields_.push_back(std::move(spec));
        return *this;
    }

    const std::string& name() const { return name_; }
    std::string expected() const { return "struct " + name_; }

    Decoded<T> decode(const Value& v, const Context& c = {}) const {
        if (v.is_object()) return decode_object(v, c);
        if (v.is_array()) return decode_array(v, c);
        return std::unexpected(invalid_type(v, expected()));
    }

    Ordered encode(const T& obj) const {
        Ordered out = Ordered::object();
        for (const auto& f : fields_) f.encode(obj, out);
        return out;
    }

private:
    struct FieldSpec {
        std::string key;
        Missing missing;
        std::function<std::optional<std::string>(T&, const Value&, const Context&)> decode;
        std::function<void(const T&, Ordered&)> encode;
    };

    Decoded<T> decode_object(const Value& v, const Context& c) const {
        T obj = defaults_();
        for (const auto& f : fields_) {
            if (c.duplicates && c.duplicates->count(c.pointer + "/" + f.key))
                return std::unexpected("duplicate field `" + f.key + "`");
        }
        for (const auto& f : fields_) {
            auto it = v.find(f.key);
            if (it == v.end()) continue;
            if (auto err = f.decode(obj, *it, c.at(f.key))) return std::unexpected(*err);
        }
        for (const auto& f : fields_) {
            if (f.missing == Missing::required && !v.contains(f.key))
                return std::unexpected("missing field `" + f.key + "`");
        }
        return obj;
    }

    Decoded<T> decode_array(const Value& v, const Context& c) const {
        if (v.size() > fields_.size())
            return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
        T obj = defaults_();
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            const auto& f = fields_[i];
            if (i >= v.size()) {
                if (f.missing == Missing::required)
                    return std::unexpected("invalid length " + std::to_string(i) + ", expected " + expected() +
                                           " with " + std::to_string(fields_.size()) + " elements");
                continue;
            }
            if (auto err = f.decode(obj, v[i], c.at(std::to_string(i)))) return std::unexpected(*err);
        }
        return obj;
    }

    std::string name_;
    std::function<T()> defaults_;
    std::vector<FieldSpec> fields_;
};

// A type opts in as a record by declaring `const Record<T>& record_of(std::type_identity<T>)`.
template <class T>
concept IsRecord = requires {
    {record_of(std::type_identity<T>{})};
};

template <IsRecord T>
struct Codec<T> {
    static std::string expected() { return record_of(std::type_identity<T>{}).expected(); }
    static Decoded<T> decode(const Value& v, const Context& c) {
        return record_of(std::type_identity<T>{}).decode(v, c);
    }
    static Ordered encode(const T& obj) { return record_of(std::type_identity<T>{}).encode(obj); }
};

// ---- documents -------------------------------------------------------------------

struct Document {
    Value value;
    DuplicateKeys duplicates;
};

// Whether no reader of this kit takes `text` for that alone: it starts with a byte-order mark,
// or it holds a NUL byte, which JSON has nowhere outside its escapes (the parser would take
// it for the end of the text and run what came before).
bool refused_outright(std::string_view text);

// Strict reading of a whole text: exactly one JSON value, JSON white space around it,
// no byte-order mark, no NUL; repeated keys are recorded, not merged silently.
Decoded<Document> parse_document(std::string_view text);

// Parses and decodes in one go; the message of a failure is the reader's.
template <class T>
Decoded<T> decode_text(std::string_view text) {
    auto doc = TRY(parse_document(text));
    Context c;
    c.duplicates = &doc.duplicates;
    return Codec<T>::decode(doc.value, c);
}

template <class T>
Decoded<T> decode(const Value& v) {
    return Codec<T>::decode(v, Context{});
}

template <class T>
Ordered encode(const T& obj) {
    return Codec<T>::encode(obj);
}

// No white space at all.
inline std::string compact(const Ordered& v) { return v.dump(-1, ' ', false, Ordered::error_handler_t::replace); }
inline std::string compact(const Value& v) { return v.dump(-1, ' ', false, Value::error_handler_t::replace); }
// Two-space indentation, ": " after keys, "[]" for empty lists, no final line break.
inline std::string pretty(const Ordered& v) { return v.dump(2, ' ', false, Ordered::error_handler_t::replace); }

}  // namespace meshlo::json
