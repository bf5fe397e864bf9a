#pragma once
// The decoders of the zip compression methods, one per method number. A decoder turns an
// entry's raw (compressed) bytes into its content as a stream: it pulls raw pieces from
// `raw` until an empty piece ends them, hands the content to `out` in pieces of bounded
// size and stops at the first failure of either. To support another method, add its
// decoder to the table in zip_methods.cpp.
#include <cstdint>
#include <functional>
#include <string_view>

#include "base/error.hpp"

namespace meshlo::zip {

using RawSource = std::function<Result<std::string_view>()>;
using ContentSink = std::function<Result<>(std::string_view piece)>;

// `stated_size` is the entry's stated decompressed size; only formats without an end
// marker of their own need it. Checking the content against it is the caller's part.
using MethodDecoder = Result<> (*)(const RawSource& raw, std::uint64_t stated_size, const ContentSink& out);

// The decoder for `method`, or null when the method is not supported.
MethodDecoder method_decoder(std::uint16_t method);

// The largest piece a decoder hands on.
inline constexpr std::size_t content_piece_size = 1 << 18;

}  // namespace meshlo::zip
