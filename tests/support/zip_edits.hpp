#pragma once
// Changes to an archive made by build_zip, for the flags and name forms it does not write
// itself: general-purpose flag bits (encryption, UTF-8 names) and Info-ZIP Unicode Path
// fields, in both the local and the central header of an entry.
#include <cstddef>
#include <cstdint>
#include <string>

namespace meshlo::test {

inline constexpr std::uint16_t zip_flag_encrypted = 1u << 0;
inline constexpr std::uint16_t zip_flag_utf8 = 1u << 11;

std::string with_entry_flags(const std::string& zip, std::size_t index, std::uint16_t bits);

// Labels the entry's data with another compression method, leaving the data as it is.
std::string with_method(const std::string& zip, std::size_t index, std::uint16_t method);

// Adds a Unicode Path field naming the entry `utf8_name`; its checksum covers the stored
// name, or deliberately not when `checksum_matches` is false.
std::string with_unicode_path(const std::string& zip, std::size_t index, const std::string& utf8_name,
                              bool checksum_matches = true);

}  // namespace meshlo::test
