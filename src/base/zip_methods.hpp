#pragma once
// Decoders for the zip methods libzip cannot decode itself. Each takes the entry's raw
// (compressed) bytes and returns its content, reading at most `max_bytes`. To support
// another method, add its decoder to the table in zip_methods.cpp.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace meshlo::zip {

using MethodDecoder = Result<std::string> (*)(std::string_view raw, std::uint64_t max_bytes);

// The decoder for `method`, or null when libzip decodes it (or nobody does).
MethodDecoder raw_method_decoder(std::uint16_t method);

}  // namespace meshlo::zip
