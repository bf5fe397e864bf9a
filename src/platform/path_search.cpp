/*
 * Tries the entries of PATH from left to right and returns the first candidate that is a regular
 * file this process may execute.
 */
#include "platform/path_search.hpp"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace meshlo::platform {

namespace {

bool is_executable_regular_file(const std::filesystem::path& p) {
    // Folders can pass the X_OK test too, hence the S_ISREG check before it.
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::filesystem::path> find_executable_on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    if (!path || name.empty()) return std::nullopt;
    std::string_view rest = path;
    while (true) {
        // Without a further colon, substr takes the whole remainder, so the last entry is still
        // tried before the loop ends.
        auto colon = rest.find(':');
        std::string_view entry = rest.substr(0, colon);
        if (!entry.empty() && entry.front() == '/') {
            auto candidate = std::filesystem::path(entry) / name;
            if (is_executable_regular_file(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

}  // namespace meshlo::platform
