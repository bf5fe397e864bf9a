#pragma once
// A zip archive read from bytes in memory or from an open file. The walk of zip_directory.hpp
// checks the directory against the local headers and finds where the archive starts and
// ends; libzip then reads the directory and hands over each entry's raw bytes, and the
// method decoders of zip_methods.hpp turn them into the content as a stream, whose size and
// CRC-32 are checked as it flows.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.hpp"

namespace meshlo::zip {

struct EntryInfo {
    std::string name;           // UTF-8 when its bytes are, else code page 437 (a NUL shows as a blank)
    bool name_has_nul = false;  // the stored name holds a NUL byte
    std::uint64_t size = 0;     // the stated decompressed size
    std::optional<std::uint32_t> crc;
    std::uint16_t method = 0;
    bool encrypted = false;
    std::optional<std::uint32_t> unix_mode;  // st_mode bits when made on a Unix system
    bool is_symlink() const;
    bool is_directory() const;  // a folder entry, by its trailing separator or its Unix mode
};

// A file the archive is read from, by its descriptor; the archive reads through a
// descriptor of its own, so the caller may close this one once the archive is open.
struct OpenFile {
    int fd = -1;
};

// Where an archive's bytes are: in memory (the bytes must outlive the archive) or in a file.
using Input = std::variant<std::string_view, OpenFile>;

class Archive {
public:
    // Fails with the reader's message ("Not a zip archive", "Zip archive inconsistent: ...").
    // An archive of more than `max_entries` entries fails before its directory is read.
    static Result<Archive> open(Input input, std::uint64_t max_entries = UINT64_MAX);

    std::size_t entry_count() const;
    // Names are decoded as the zip format says: UTF-8 when the entry's flag says so, else
    // code page 437; an Info-ZIP Unicode Path field with a matching checksum wins.
    Result<EntryInfo> entry(std::size_t index) const;
    // The entry, when `stream` could read it: not encrypted, and of a method decoded here.
    Result<EntryInfo> readable_entry(std::size_t index) const;

    // The entry's decompressed content; fails when it exceeds `max_bytes`, differs from the
    // stated size or fails its CRC-32.
    Result<std::string> read(std::size_t index, std::uint64_t max_bytes) const;

    // The same checks as `read`, with the content handed to `sink` piece by piece (never more
    // than a bounded buffer at a time); a failing sink stops the read with its error. Content
    // beyond the stated size fails before it reaches the sink; a short entry and a CRC-32
    // mismatch fail after the last piece. Answers the number of bytes delivered.
    using Sink = std::function<Result<>(std::string_view piece)>;
    Result<std::uint64_t> stream(std::size_t index, std::uint64_t max_bytes, const Sink& sink) const;

private:
    struct Handle;
    explicit Archive(std::shared_ptr<Handle> h) : handle_(std::move(h)) {}
    std::shared_ptr<Handle> handle_;
};

}  // namespace meshlo::zip
