#pragma once
// Real text for benchmarks: this program's own source files, repeated up to exactly `size`
// bytes of whole UTF-8 characters.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/text.hpp"

namespace meshlo::test {

inline std::string sample_text(std::size_t size) {
    namespace fs = std::filesystem;
    std::string sources;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(MESHLO_SOURCE_DIR) / "src")) {
        auto ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".hpp") continue;
        std::ifstream f(entry.path(), std::ios::binary);
        sources.append(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    std::string text;
    text.reserve(size);
    while (text.size() < size) text.append(sources, 0, size - text.size());
    text.resize(text::complete_utf8_prefix(text));  // no character cut in two
    text.append(size - text.size(), '\n');
    return text;
}

}  // namespace meshlo::test
