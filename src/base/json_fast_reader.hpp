#pragma once
// A reusable strict reader for JSON texts on hot paths. It writes what it read back
// compact, object keys in byte order and a repeated key holding its last value: the same
// text as the JSON kit's Value gives, without building that tree.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace meshlo::json {

class FastReader {
public:
    // Texts that nest arrays and objects deeper than `max_depth` are not read.
    explicit FastReader(std::size_t max_depth);
    ~FastReader();
    FastReader(const FastReader&) = delete;
    FastReader& operator=(const FastReader&) = delete;

    // Reads exactly one JSON value with JSON white space around it and no byte-order mark.
    // False when `text` is anything else.
    bool read(std::string_view text);

    // The value read last: when it is an object whose member `key` is a string, that string.
    std::optional<std::string_view> root_string(std::string_view key) const;

    // Appends the value read last, compact, keys in byte order.
    void write_sorted(std::string& out) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace meshlo::json
