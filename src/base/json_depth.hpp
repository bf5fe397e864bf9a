#pragma once
// Reading JSON from outside with its nesting bounded. Copying and writing a parsed value
// recurse once per level, so text nested without limit must never become a value whole.
#include <cstddef>
#include <optional>
#include <string_view>

#include "base/json.hpp"

namespace meshlo::json {

struct BoundedValue {
    Value value;
    bool too_deep = false;  // something nested deeper than the bound was left out
};

// Parses `text` as exactly one JSON value, the outermost value being at depth 1. A member
// of the outermost container that holds a container deeper than `max_depth` is left out
// whole (with its key), and `too_deep` says so; the other members, such as a request's id
// beside a deep argument, are kept. None when `text` is not JSON.
std::optional<BoundedValue> parse_bounded(std::string_view text, std::size_t max_depth);

}  // namespace meshlo::json
