/*
 * Decides whether a program is the agent runtime by running it and reading its answers, and takes
 * its version from the same runs. A candidate's status combines that verdict with what the
 * metadata record knows about the latest release and the previous copy. Versions are compared as
 * normalized text, because programs and release tags write them differently.
 */
#include "runtime/validation.hpp"

#include <system_error>

#include "base/text.hpp"
#include "platform/child.hpp"
#include "runtime/probe_memo.hpp"

namespace meshlo::runtime {

namespace fs = std::filesystem;

Result<std::string> probe_hermes_command(const fs::path& program, const std::vector<std::string>& args) {
    auto output = TRY(platform::run_child(program.string(), args));
    auto answer = platform::usable_answer(output, platform::OutputDecoding::command_output);
    if (!answer) return fail("command " + text::quoted_list(args) + " exited with no usable output");
    return *answer;
}

// Without a line feed find gives npos, and substr then takes the whole text.
std::string first_output_line(std::string_view text) { return text::trimmed(text.substr(0, text.find('\n'))); }

namespace {

// The first attempt, else the second; only the second failure is kept.
Result<std::string> probe_either(const fs::path& program, const char* first, const char* second) {
    if (auto r = probe_hermes_command(program, {first})) return r;
    return probe_hermes_command(program, {second});
}

// Looks for "acp" as a whole word in any letter case: "ACP server" and "acp-mode" match, "acpi"
// and "acp_mode" do not, since digits and the underscore count as word characters.
bool has_acp_word(std::string_view help) {
    auto is_word = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    std::size_t i = 0;
    while (i < help.size()) {
        if (!is_word(help[i])) {
            ++i;
            continue;
        }
        std::size_t start = i;
        while (i < help.size() && is_word(help[i])) ++i;
        if (text::ascii_lower(help.substr(start, i - start)) == "acp") return true;
    }
    return false;
}

// One pass from left to right; text that a removal joins together is not searched again, so taking
// "ab" out of "aabb" leaves "ab". The searched text must not be empty, or the loop would never
// advance.
void remove_all(std::string& s, std::string_view what) {
    std::string out;
    std::size_t at = 0;
    for (std::size_t hit; (hit = s.find(what, at)) != std::string::npos; at = hit + what.size())
        out.append(s, at, hit - at);
    out.append(s, at);
    s = std::move(out);
}

// The first run of characters that are not Unicode white space.
std::string first_word(std::string_view s) {
    s = text::trim(s);
    std::size_t end = 0;
    while (end < s.size()) {
        auto lead = static_cast<unsigned char>(s[end]);
        // The lead byte gives the length of the UTF-8 character, so that white space beyond ASCII
        // is tested whole: 0xE2 means three bytes. A stray continuation byte counts as one, which
        // keeps the loop moving, and substr cuts off a length that runs past the end.
        std::size_t len = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (text::trim(s.substr(end, len)).empty()) break;
        end += len;
    }
    return std::string(s.substr(0, end));
}

}  // namespace

// The cheap path checks come first, then the version, help and ACP probes, which start at most
// five child processes. Whether the file may be executed is not tested separately; it shows as a
// failed version probe.
Result<std::string> validate_hermes_binary_path(const fs::path& path) {
    std::error_code ec;
    auto st = fs::status(path, ec);
    // System calls stop at a NUL, so for a path that holds one the status above belongs to a
    // shorter path.
    if (text::has_nul(path.native()) || ec || !fs::exists(st))
        return fail("path does not exist: " + text::path_text(path));
    if (fs::is_directory(st)) return fail("path is not a file: " + text::path_text(path));

    auto version = probe_either(path, "--version", "version");
    if (!version) return fail("could not execute a version command successfully: " + version.error().message());
    auto help = probe_either(path, "--help", "help");
    if (!help) return fail("could not execute a help command successfully: " + help.error().message());

    // The JavaScript compiler is tested for before ACP support, so that it gets its own message
    // instead of the general one below.
    std::string lowered = text::ascii_lower(*help);
    if (lowered.contains("hermes javascript compiler") || lowered.contains("usage: hermesc"))
        return fail("binary is the React Native Hermes JavaScript compiler, not the Hermes Agent ACP runtime");
    // Either sign is enough: a usable answer to "acp --help", or the word in the general help text
    // already at hand.
    if (!probe_hermes_command(path, {"acp", "--help"}) && !has_acp_word(*help))
        return fail("binary does not advertise Hermes Agent ACP runtime support");
    return first_output_line(*version);
}

std::string normalize_hermes_version(std::string_view version) {
    std::string s = text::ascii_lower(version);
    // "version" must go before "v", or "ersion" would be left behind. "Hermes Agent v0.5.0 (abc)"
    // becomes " 0.5.0 abc", whose first word is "0.5.0". Each "v" goes, also one inside a suffix,
    // which does no harm while both sides of a comparison pass through here.
    for (std::string_view what : {"hermes agent", "version", "v", "(", ")"}) remove_all(s, what);
    return first_word(s);
}

// Equality of text, not of numbers: "v0.5.0" equals "Hermes Agent 0.5.0", but "0.5" differs from
// "0.5.0".
bool same_hermes_version(std::string_view a, std::string_view b) {
    return normalize_hermes_version(a) == normalize_hermes_version(b);
}

bool rollback_available(const RuntimeMetadata& record) {
    if (!record.previousPath) return false;
    // With an error code the test gives false for a path that cannot be examined, where the other
    // overload would throw.
    std::error_code ec;
    return fs::exists(fs::path(*record.previousPath), ec);
}

// The path, release fields and rollback flag are set before the verdict, so a rejected candidate
// still reports them.
HermesRuntimeStatus evaluate_runtime_candidate(const fs::path& candidate, RuntimePathSource route,
                                               const std::optional<std::string>& configured,
                                               const RuntimeMetadata& record) {
    HermesRuntimeStatus s;
    s.configuredPath = configured;
    s.resolvedPath = text::path_text(candidate);
    s.latestVersion = record.latestVersion;
    s.lastCheckedAt = record.lastCheckedAt;
    s.rollbackAvailable = rollback_available(record);
    s.releaseUrl = record.latestReleaseUrl;
    auto version = remembered_validation(candidate);
    if (version) {
        s.installed = true;
        s.missing = false;
        s.pathSource = route;
        s.currentVersion = *version;
        s.updateAvailable = record.latestVersion && !same_hermes_version(*record.latestVersion, *version);
        // An accepted runtime can carry an error too, such as the note that the latest release has
        // nothing to install.
        s.lastError = record.lastError;
        s.canStart = true;
        s.fixAction = fix_start;
    } else {
        s.pathSource = RuntimePathSource::missing;
        s.lastError = "Harlix Agent runtime validation failed: " + version.error().message();
        s.fixAction = fix_choose_binary;
    }
    return s;
}

}  // namespace meshlo::runtime
