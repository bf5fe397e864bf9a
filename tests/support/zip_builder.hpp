#pragma once
// Builds zip archives in memory for tests, byte by byte, so that any name (NUL bytes,
// traversal, extra fields), any of the methods stored, Deflate, Deflate64, bzip2, LZMA,
// Zstandard and XZ, data descriptors, flags and the damage a reader must catch can be made.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace meshlo::test {

enum class ZipMethod : std::uint16_t {
    stored = 0,
    deflate = 8,
    deflate64 = 9,
    bzip2 = 12,
    lzma = 14,
    zstd = 93,
    xz = 95
};

struct ZipEntry {
    ZipEntry(std::string n, std::string c, ZipMethod m = ZipMethod::deflate, std::uint32_t mode = 0100644,
             std::optional<std::uint32_t> size = std::nullopt, std::optional<std::uint32_t> crc = std::nullopt)
        : name(std::move(n)), content(std::move(c)), method(m), unix_mode(mode), stated_size(size), stated_crc(crc) {}
    std::string name;
    std::string content;
    ZipMethod method;
    std::uint32_t unix_mode;                   // st_mode, kept in the external attributes
    std::optional<std::uint32_t> stated_size;  // a lie about the decompressed size
    std::optional<std::uint32_t> stated_crc;   // a lie about the CRC-32
    // Sizes and CRC-32 after the data (general purpose flag 3), zero in the local header.
    bool data_descriptor = false;
    // LZMA only: whether the stream ends with an end marker (general purpose flag 1).
    bool lzma_end_marker = true;
    // Damage to the compressed bytes: one byte inverted at this offset (counted from the end
    // when negative), and the compressed bytes cut to this many.
    std::optional<long> flip_raw_byte;
    std::optional<std::size_t> cut_raw_to;
    // The compressed bytes to store instead of compressing `content` (for fixtures made by
    // other tools); `content` then only gives the stated size and CRC-32.
    std::optional<std::string> raw;
    // More general purpose flags (1: encrypted, 1 << 11: UTF-8 name) and an extra field
    // (such as a Unicode Path field), both written to the local and the central header.
    std::uint16_t more_flags = 0;
    std::string extra_field;
};

std::string build_zip(const std::vector<ZipEntry>& entries);

}  // namespace meshlo::test
