/*
 * Decides from capability files compiled into the program whether a window may call a plugin
 * command, whether a URL may be opened and whether a program may be started. The first check
 * builds one Authority: add_file() decodes each file and adds its grants, spawn entries and URL
 * patterns, and later checks read that shared, unchanging object. Grants stay tied to the windows
 * of their own file, while the spawn and opener scopes of all files are pooled without regard to
 * windows. Refused commands and programs come back with a text naming the condition that failed.
 */
#include "framework/core/capabilities.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "app_data.hpp"
#include "base/json.hpp"
#include "base/pattern.hpp"

namespace meshlo::framework::core {

namespace {

// ---- the capability files, as written ----------------------------------------------

struct SpawnEntryFile {
    std::string name;
    bool sidecar = false;
    std::string cmd;
    std::vector<json::Value> args;  // a fixed text, or {"validator": "<pattern>"}
};

struct OpenerEntryFile {
    std::string url;
};

struct CapabilityFile {
    std::string identifier;
    bool local = true;
    std::vector<std::string> windows;
    std::map<std::string, std::vector<std::string>> grants;  // area or plugin -> commands
    std::vector<SpawnEntryFile> processSpawnScope;
    std::vector<OpenerEntryFile> openerScope;
};

// cmd is not marked as required, since a sidecar entry is started by its name and does not use it.
const json::Record<SpawnEntryFile>& record_of(std::type_identity<SpawnEntryFile>) {
    static const auto r = json::Record<SpawnEntryFile>("SpawnEntry", [] { return SpawnEntryFile{}; })
                              .field("name", &SpawnEntryFile::name, json::Missing::required)
                              .field("sidecar", &SpawnEntryFile::sidecar)
                              .field("cmd", &SpawnEntryFile::cmd)
                              .field("args", &SpawnEntryFile::args);
    return r;
}

const json::Record<OpenerEntryFile>& record_of(std::type_identity<OpenerEntryFile>) {
    static const auto r = json::Record<OpenerEntryFile>("OpenerEntry", [] {
                              return OpenerEntryFile{};
                          }).field("url", &OpenerEntryFile::url, json::Missing::required);
    return r;
}

// A file without "local" counts as local, and one without grants can still add to the scopes. The
// identifier must be present but is not carried into the Authority.
const json::Record<CapabilityFile>& record_of(std::type_identity<CapabilityFile>) {
    static const auto r = json::Record<CapabilityFile>("Capability", [] { return CapabilityFile{}; })
                              .field("identifier", &CapabilityFile::identifier, json::Missing::required)
                              .field("local", &CapabilityFile::local)
                              .field("windows", &CapabilityFile::windows, json::Missing::required)
                              .field("grants", &CapabilityFile::grants)
                              .field("processSpawnScope", &CapabilityFile::processSpawnScope)
                              .field("openerScope", &CapabilityFile::openerScope);
    return r;
}

// ---- the authority built from them -------------------------------------------------

struct SpawnArg {
    std::string fixed;    // when there is no validator
    std::string pattern;  // the validator's text, for messages
    // Built once with the authority; when empty, the argument must equal `fixed`.
    std::optional<Pattern> validator;
};

struct SpawnEntry {
    std::string name;
    bool sidecar;
    // The entry's name for a sidecar, its cmd otherwise.
    std::string program;
    std::vector<SpawnArg> args;
};

struct Capability {
    bool local;
    std::vector<std::string> windows;         // label patterns
    std::set<std::string, std::less<>> keys;  // "<plugin>|<command>"
};

struct Authority {
    // One for each file, in file order; several may grant the same command to different windows.
    std::vector<Capability> capabilities;
    std::vector<SpawnEntry> spawn_scope;
    std::vector<std::string> opener_patterns;
};

SpawnArg spawn_arg(const json::Value& v, const std::string& entry) {
    if (v.is_string()) return {v.get<std::string>(), {}, std::nullopt};
    // The size test refuses an object with further keys, so a misspelt or extra key beside
    // "validator" stops the load instead of being ignored.
    if (v.is_object() && v.size() == 1 && v.contains("validator") && v["validator"].is_string()) {
        auto pattern = v["validator"].get<std::string>();
        return {{}, pattern, Pattern(pattern)};
    }
    throw std::logic_error("capabilities: an argument of spawn entry `" + entry +
                           "` is neither a text nor {\"validator\": ...}");
}

void add_file(Authority& authority, std::string_view text) {
    auto file = json::decode_text<CapabilityFile>(text);
    if (!file) throw std::logic_error("capabilities: " + file.error());
    Capability capability{file->local, file->windows, {}};
    // A plugin "dialog" with the commands "open" and "save" yields the keys "dialog|open" and
    // "dialog|save", the form check_permission() looks up. Repeated commands collapse in the set.
    for (const auto& [plugin, commands] : file->grants)
        for (const auto& command : commands) capability.keys.insert(plugin + "|" + command);
    authority.capabilities.push_back(std::move(capability));
    for (const auto& entry : file->processSpawnScope) {
        SpawnEntry built{entry.name, entry.sidecar, entry.sidecar ? entry.name : entry.cmd, {}};
        for (const auto& arg : entry.args) built.args.push_back(spawn_arg(arg, entry.name));
        authority.spawn_scope.push_back(std::move(built));
    }
    for (const auto& entry : file->openerScope) authority.opener_patterns.push_back(entry.url);
}

const Authority& authority() {
    // Built on first use, safely across threads. A malformed file throws out of the check that
    // came first, and the next check tries to build again.
    static const Authority built = [] {
        Authority a;
        for (auto text : build::capability_files) add_file(a, text);
        return a;
    }();
    return built;
}

// "*" stands for any run of characters, everything else for itself.
bool glob_matches(std::string_view pattern, std::string_view text) {
    // `star` is the position of the latest "*" in the pattern and `resume` the text position where
    // the part after it was last tried. Going back to that one star is enough: it can take up any
    // text an earlier star could have taken instead.
    size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        // Tested before plain equality, so a "*" in the text cannot use up the pattern's star as
        // an ordinary character.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // Lets the star take one more character and tries the rest again. With "a*c" on
            // "abcc", "c" first matches at index 2 with text left over, so the star grows to "bc"
            // and "c" matches at index 3.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The text is used up, so the pattern must be too, apart from the trailing stars skipped
    // above, which may stand for nothing. An empty pattern therefore matches only an empty text.
    return p == pattern.size();
}

bool applies_to_window(const Capability& c, std::string_view label) {
    // A capability that lists no windows applies to none.
    return std::ranges::any_of(c.windows, [&](const std::string& pattern) { return glob_matches(pattern, label); });
}

// For messages only: the stored keys lack the "plugin:" prefix, so this text must not be used to
// look one up.
std::string key_text(std::string_view plugin, std::string_view command) {
    return "plugin:" + std::string(plugin) + "|" + std::string(command);
}

Verdict refuse(std::string message) { return {.allowed = false, .refusal = std::move(message)}; }

// Messages count from one: index 0 reads "argument 1".
std::string position(size_t index) { return "argument " + std::to_string(index + 1); }

// Why `args` do not fit `entry`; empty when they do.
std::string args_mismatch(const SpawnEntry& entry, const std::vector<std::string>& args) {
    const std::string who = "`" + entry.name + "`";
    for (size_t i = 0; i < entry.args.size(); ++i) {
        const auto& want = entry.args[i];
        // Must come before args[i] is read below, which would otherwise run past the end.
        if (i >= args.size()) {
            std::string expected =
                want.validator ? "a value matching `" + want.pattern + "`" : "\"" + want.fixed + "\"";
            return "Missing " + position(i) + " for " + who + ": the process-spawn scope expects " + expected + ".";
        }
        if (want.validator) {
            if (!want.validator->matches(args[i]))
                return "The " + position(i) + " for " + who + " does not match the validator `" + want.pattern + "`.";
        } else if (args[i] != want.fixed) {
            return "The " + position(i) + " for " + who + " must be \"" + want.fixed + "\".";
        }
    }
    // Everything the entry lists has fitted by now, so what remains is surplus. An entry without
    // args thus permits a start without arguments only.
    if (args.size() > entry.args.size())
        return "Too many arguments for " + who + ": the process-spawn scope allows " +
               std::to_string(entry.args.size()) + ".";
    return {};
}

}  // namespace

// "plugin:dialog|open" gives "dialog" and "open". The first bar divides, so further bars stay in
// the command; a missing prefix, a missing bar or an empty half gives nothing.
std::optional<PluginCommand> split_plugin_key(std::string_view name) {
    constexpr std::string_view prefix = "plugin:";
    if (!name.starts_with(prefix)) return std::nullopt;
    name.remove_prefix(prefix.size());
    auto bar = name.find('|');
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == name.size()) return std::nullopt;
    return PluginCommand{name.substr(0, bar), name.substr(bar + 1)};
}

// Looks for a single capability that meets all conditions at once: it grants the command, covers
// the window and is local while the page is embedded. The two flags remember how far any
// capability got, so the refusal names the later obstacle. A command granted to "main" but called
// from "popup" is refused for its window, not as ungranted.
Verdict check_permission(std::string_view window_label, std::string_view plugin, std::string_view command,
                         PageOrigin origin) {
    const std::string key = std::string(plugin) + "|" + std::string(command);
    bool granted = false;
    bool window_matches = false;
    for (const auto& capability : authority().capabilities) {
        // The key must match exactly; unlike window labels, commands have no wildcards.
        if (!capability.keys.contains(key)) continue;
        granted = true;
        if (!applies_to_window(capability, window_label)) continue;
        window_matches = true;
        // A local capability serves our embedded pages only; there are no remote ones.
        if (capability.local && origin == PageOrigin::embedded) return {.allowed = true, .refusal = {}};
    }
    const std::string name = key_text(plugin, command);
    if (!granted) return refuse("Command " + name + " is not allowed: no capability grants it.");
    if (!window_matches)
        return refuse("Command " + name + " is not allowed in window \"" + std::string(window_label) + "\".");
    return refuse("Command " + name + " is not allowed from a remote page.");
}

std::string not_offered(std::string_view plugin, std::string_view command) {
    return "Command " + key_text(plugin, command) + " is allowed but not available in this program.";
}

bool opener_allows(std::string_view url) {
    const auto& patterns = authority().opener_patterns;
    // The URL is compared as plain text, with case: the pattern "mailto:*" accepts "mailto:"
    // followed by anything but refuses "MAILTO:". Without patterns nothing may be opened.
    return std::ranges::any_of(patterns, [&](const std::string& pattern) { return glob_matches(pattern, url); });
}

// Several entries may share a name and differ in their arguments; the first one that fits
// completely wins. The answer carries the program from that entry, so the caller starts what the
// scope names.
std::expected<SpawnProgram, std::string> spawn_allows(std::string_view name, bool sidecar,
                                                      const std::vector<std::string>& args) {
    const auto& scope = authority().spawn_scope;
    bool named = false;
    std::string first_mismatch;
    for (const auto& entry : scope) {
        if (entry.name != name) continue;
        named = true;
        // An entry of the other kind counts as named but leaves no mismatch text, which the choice
        // of message below relies on.
        if (entry.sidecar != sidecar) continue;
        auto mismatch = args_mismatch(entry, args);
        if (mismatch.empty()) return SpawnProgram{entry.program, entry.sidecar};
        // Keeps the first reason, so the order of the entries decides which one is reported.
        if (first_mismatch.empty()) first_mismatch = std::move(mismatch);
    }
    const std::string who = "`" + std::string(name) + "`";
    if (!named) return std::unexpected("Program " + who + " is not in the process-spawn scope.");
    // The name was found but no arguments were compared, so each entry with this name has the
    // other sidecar setting.
    if (first_mismatch.empty())
        return std::unexpected("Program " + who +
                               (sidecar ? " is not allowed as a sidecar" : " is allowed only as a sidecar") +
                               " by the process-spawn scope.");
    return std::unexpected(first_mismatch);
}

}  // namespace meshlo::framework::core
