#pragma once
// Builds zip archives in memory for tests, byte by byte, so that any name (NUL bytes,
// traversal) and any of the methods stored, Deflate, bzip2, Zstandard and XZ can be made.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace meshlo::test {

enum class ZipMethod : std::uint16_t { stored = 0, deflate = 8, bzip2 = 12, zstd = 93, xz = 95 };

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
};

std::string build_zip(const std::vector<ZipEntry>& entries);

}  // namespace meshlo::test
