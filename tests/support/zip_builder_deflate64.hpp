#pragma once
// A small Deflate64 writer for tests (no system library writes the format).
#include <string>

namespace meshlo::test {

// A stored block with the first bytes, then one block with the fixed codes whose matches
// reach back up to 64 KiB and run up to 65,538 bytes, as only Deflate64 allows.
std::string deflate64(const std::string& in);

}  // namespace meshlo::test
