#pragma once
// Unpredictable values from the system's secure source.
#include <cstddef>
#include <string>

namespace meshlo {

// `bytes` random bytes as lower-case hex (twice as many characters).
std::string random_hex(std::size_t bytes);

}  // namespace meshlo
