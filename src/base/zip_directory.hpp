#pragma once
// The walk over a zip archive's central directory that the reader makes before libzip sees
// the archive. It finds where the archive really starts (an archive may follow other data,
// as a self-extractor does; its offsets then count from the archive's own start) and where
// it ends (bytes may follow the end record), and refuses an archive whose local headers
// disagree with the directory: a missing local header, another name or method there, other
// sizes or CRC-32 where no data descriptor follows, a name given twice, or entries whose
// data overlap one another or the directory.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "base/error.hpp"

namespace meshlo::zip {

// Random access to the bytes of a file or buffer of `size` bytes: `read` fills `out` from
// offset `at` or fails.
struct ByteSource {
    std::uint64_t size = 0;
    std::function<Result<>(std::uint64_t at, std::span<char> out)> read;
};

struct Directory {
    std::uint64_t start = 0;           // where the archive starts: the count of bytes in front of it
    std::uint64_t end = 0;             // just past the end record and its comment
    std::vector<bool> names_with_nul;  // per entry, in directory order: the stored name holds a NUL byte
};

// Fails with "Not a zip archive" when no end record leads to a directory, with "Zip archive
// has more than {max_entries} entries" before any entry is read, and with a text that names
// the entry when a local header disagrees with it.
Result<Directory> walk_directory(const ByteSource& bytes, std::uint64_t max_entries);

}  // namespace meshlo::zip
