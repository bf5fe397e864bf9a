/*
 * Two text conversions for the WSL route, one from a distribution listing to names and one from
 * arguments to shell words; neither starts a process.
 */
#include "runtime/wsl.hpp"

#include "base/text.hpp"

namespace meshlo::runtime {

std::vector<std::string> split_wsl_distro_lines(std::string_view listing) {
    std::vector<std::string> names;
    while (true) {
        auto lf = listing.find('\n');
        // The last piece may lack a line feed, so it is handled before the loop ends. NULs are
        // stripped from the ends of a piece only; a piece with nothing left gives no name.
        std::string_view piece = listing.substr(0, lf);
        while (!piece.empty() && piece.front() == '\0') piece.remove_prefix(1);
        while (!piece.empty() && piece.back() == '\0') piece.remove_suffix(1);
        piece = text::trim(piece);
        if (!piece.empty()) names.emplace_back(piece);
        if (lf == std::string_view::npos) break;
        listing.remove_prefix(lf + 1);
    }
    return names;
}

namespace {

bool needs_no_quoting(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == '/';
}

}  // namespace

std::vector<std::string> quote_wsl_args(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    out.reserve(args.size());
    for (const auto& arg : args) {
        bool plain = true;
        for (char c : arg) plain = plain && needs_no_quoting(c);
        if (plain) {
            out.push_back(arg);
            continue;
        }
        std::string quoted = "'";
        // Between single quotes the shell takes each character as it is, except the quote itself:
        // that one closes the string, adds an escaped quote and opens it again, so it's becomes
        // 'it'\''s'.
        for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        out.push_back(quoted + "'");
    }
    return out;
}

}  // namespace meshlo::runtime
