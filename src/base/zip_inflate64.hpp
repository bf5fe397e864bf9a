#pragma once
// A decoder of Deflate64 (zip method 9): Deflate with a 64 KiB window, a length code that
// reaches 65,538 bytes and two more distance codes. No system library decodes it. The
// content leaves in pieces of `content_piece_size`; the memory used is fixed.
#include "base/zip_methods.hpp"

namespace meshlo::zip {

Result<> inflate64(const RawSource& raw, const ContentSink& out);

}  // namespace meshlo::zip
