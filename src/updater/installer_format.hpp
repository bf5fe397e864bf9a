#pragma once
// Tells what a verified download holds: a program for this machine (an ELF executable, which
// includes AppImages), or a zip archive holding one.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace meshlo::updater {

// The program to install: the download itself, or the first program inside a zip download.
// Anything else fails with "invalid updater binary format". No entry may decompress to more
// than `max_bytes`.
Result<std::string> program_from_download(std::string download, std::uint64_t max_bytes);

}  // namespace meshlo::updater
