/*
 * Judges from the text alone, without asking the file system, whether an entry name stays inside
 * the folder it is unpacked into. safe_entry_name and has_safe_name both rest on entry_levels,
 * which keeps the components on a stack. The views handed back point into the caller's name, which
 * must outlive them.
 */
#include "base/zip_entry_name.hpp"

namespace meshlo::zip {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool starts_with_drive(std::string_view name) {
    if (name.size() < 2 || name[1] != ':') return false;
    char c = name[0];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The components between separators, empty ones left out.
std::vector<std::string_view> components(std::string_view name) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !is_separator(name[i])) continue;
        if (i > start) out.push_back(name.substr(start, i - start));
        start = i + 1;
    }
    return out;
}

}  // namespace

std::optional<std::vector<std::string_view>> entry_levels(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    if ((!name.empty() && is_separator(name.front())) || starts_with_drive(name)) return std::nullopt;
    std::vector<std::string_view> levels;
    for (auto component : components(name)) {
        if (component == ".") continue;
        // An empty stack is the top: a/../b leaves b, while a/../../b fails at its second "..".
        if (component == "..") {
            if (levels.empty()) return std::nullopt;
            levels.pop_back();
            continue;
        }
        levels.push_back(component);
    }
    return levels;
}

std::optional<std::string_view> safe_entry_name(std::string_view name, NameEnd end) {
    if (!entry_levels(name)) return std::nullopt;
    if (end == NameEnd::file_name) {
        // The levels would not do here: a/b/.. resolves to the level a, yet its last component is
        // ".." and names no file.
        auto parts = components(name);
        if (parts.empty() || parts.back() == "." || parts.back() == "..") return std::nullopt;
    }
    return name;
}

bool has_safe_name(const EntryInfo& entry, NameEnd end) {
    return !entry.name_has_nul && safe_entry_name(entry.name, end).has_value();
}

}  // namespace meshlo::zip
