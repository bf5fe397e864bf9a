/*
 * Keeps a std::regex behind a pointer to a type defined here and hands results back as copied
 * strings. The constructor compiles the expression once; the queries run it directly over the
 * caller's view.
 */
#include "base/pattern.hpp"

#include <regex>

namespace meshlo {

struct Pattern::Compiled {
    std::regex regex;
};

namespace {

using ViewMatch = std::match_results<std::string_view::const_iterator>;
using ViewMatchIterator = std::regex_iterator<std::string_view::const_iterator>;

// A group that took no part gives an empty string, so indexes still equal group numbers.
std::vector<std::string> groups_of(const ViewMatch& found) {
    std::vector<std::string> groups;
    groups.reserve(found.size());
    for (const auto& group : found) groups.push_back(group.str());
    return groups;
}

}  // namespace

Pattern::Pattern(std::string_view expression)
    : compiled_(std::make_unique<const Compiled>(std::regex(expression.begin(), expression.end()))) {}

// Defaulted here because unique_ptr needs the complete Compiled type to delete it.
Pattern::~Pattern() = default;
Pattern::Pattern(Pattern&&) noexcept = default;
Pattern& Pattern::operator=(Pattern&&) noexcept = default;

bool Pattern::matches(std::string_view text) const {
    return std::regex_match(text.begin(), text.end(), compiled_->regex);
}

std::optional<std::vector<std::string>> Pattern::match(std::string_view text) const {
    ViewMatch found;
    if (!std::regex_match(text.begin(), text.end(), found, compiled_->regex)) return std::nullopt;
    return groups_of(found);
}

std::optional<std::vector<std::string>> Pattern::search(std::string_view text) const {
    ViewMatch found;
    if (!std::regex_search(text.begin(), text.end(), found, compiled_->regex)) return std::nullopt;
    return groups_of(found);
}

std::vector<std::vector<std::string>> Pattern::search_all(std::string_view text) const {
    std::vector<std::vector<std::string>> all;
    // The default-constructed `done` marks the end. For a|(b) on "ab" the results are {"a", ""}
    // and {"b", "b"}.
    for (ViewMatchIterator it(text.begin(), text.end(), compiled_->regex), done; it != done; ++it)
        all.push_back(groups_of(*it));
    return all;
}

}  // namespace meshlo
