#pragma once
// A compiled regular expression in the ECMAScript grammar, the standard library's default.
// The standard library's regular expression templates take seconds to compile in each file
// that uses them; behind this class only pattern.cpp pays for them.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace meshlo {

class Pattern {
public:
    // A bad expression throws the standard library's regex_error, a std::runtime_error.
    explicit Pattern(std::string_view expression);
    ~Pattern();
    // A moved-from pattern may only be assigned to or destroyed.
    Pattern(Pattern&&) noexcept;
    Pattern& operator=(Pattern&&) noexcept;

    // Whether the whole text matches.
    bool matches(std::string_view text) const;
    // The groups of a match of the whole text, [0] being the whole; a group that took no
    // part in the match is empty.
    std::optional<std::vector<std::string>> match(std::string_view text) const;
    // The groups of the first match anywhere in the text.
    std::optional<std::vector<std::string>> search(std::string_view text) const;
    // The groups of every match, in order, each search going on after the match before.
    std::vector<std::vector<std::string>> search_all(std::string_view text) const;

private:
    struct Compiled;
    std::unique_ptr<const Compiled> compiled_;
};

}  // namespace meshlo
