#pragma once
// A path as text, with bytes that are not UTF-8 replaced by U+FFFD.
#include <filesystem>
#include <string>

#include "base/text.hpp"

namespace meshlo::hermes {

inline std::string path_text(const std::filesystem::path& p) { return text::lossy_utf8(p.native()); }

}  // namespace meshlo::hermes
