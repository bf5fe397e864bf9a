/*
 * Converts the complete part of each piece at once and keeps an unfinished end in `carry_` for the
 * next call.
 */
#include "pty/utf8_chunks.hpp"

#include "base/text.hpp"

namespace meshlo::pty {

std::string Utf8Chunks::take(std::string_view bytes) {
    std::string joined;
    if (!carry_.empty()) {
        joined = std::move(carry_) + std::string(bytes);
        carry_.clear();
        bytes = joined;
    }
    std::size_t complete = text::complete_utf8_prefix(bytes);
    // E2 82 would wait here until AC follows and completes the euro sign.
    carry_.assign(bytes.substr(complete));
    return text::lossy_utf8(bytes.substr(0, complete));
}

std::string Utf8Chunks::finish() {
    std::string rest = text::lossy_utf8(carry_);
    carry_.clear();
    return rest;
}

}  // namespace meshlo::pty
