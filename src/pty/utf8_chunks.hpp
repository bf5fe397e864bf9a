#pragma once
// Turns a byte stream that arrives in pieces into text without breaking a character whose
// bytes fall into two pieces.
#include <string>
#include <string_view>

namespace meshlo::pty {

class Utf8Chunks {
public:
    // The text of `bytes` after what was carried over; an unfinished character at the end
    // (at most 3 bytes) waits for the next piece. Invalid bytes become U+FFFD.
    std::string take(std::string_view bytes);
    // Whatever is still carried, invalid bytes replaced.
    std::string finish();

private:
    std::string carry_;
};

}  // namespace meshlo::pty
