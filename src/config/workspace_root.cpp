/*
 * Turns a typed folder name into a checked, canonical path in the settings, and turns the stored
 * text back into a usable folder. Setting reports each failure as a message and saves through the
 * store; reading checks the folder again and answers nothing when it no longer qualifies.
 */
#include "config/workspace_root.hpp"

#include <sys/stat.h>

#include "base/text.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"

namespace meshlo::config {

namespace fs = std::filesystem;

std::optional<fs::path> approved_workspace_root(const Settings& settings) {
    if (!settings.workspaceRoot) return std::nullopt;
    std::string_view trimmed = text::trim(*settings.workspaceRoot);
    if (trimmed.empty() || text::has_nul(trimmed)) return std::nullopt;
    fs::path path{std::string(trimmed)};
    std::error_code ec;
    // The folder may have gone since it was saved, so a stored root can still yield nothing.
    if (!fs::is_directory(path, ec)) return std::nullopt;
    auto canonical = platform::canonical(path);
    if (!canonical) return std::nullopt;
    return *canonical;
}

namespace {

// "~" and "~/rest" name the home folder, as in a shell; "~user" is left as typed.
std::string with_home_expanded(std::string typed) {
    if (typed != "~" && !typed.starts_with("~/")) return typed;
    auto home = platform::home_dir();
    // Dropping one character keeps the slash: with home "/home/user", "~/work" becomes
    // "/home/user/work". Without a home folder the text stays as typed.
    return home ? home->string() + typed.substr(1) : typed;
}

}  // namespace

Result<Settings> set_workspace_root(SettingsStore& store, const std::string& path) {
    std::string trimmed = with_home_expanded(text::trimmed(path));
    if (trimmed.empty()) return fail("workspace root cannot be empty");
    struct stat st {};
    // The NUL test comes first because stat would stop at the NUL and examine a shorter path.
    if (text::has_nul(trimmed) || ::stat(trimmed.c_str(), &st) != 0)
        return fail("workspace root does not exist: " + trimmed);
    if (!S_ISDIR(st.st_mode)) return fail("workspace root is not a directory: " + trimmed);
    auto canonical = platform::canonical(trimmed);
    if (!canonical) return fail("canonicalize workspace root: " + canonical.error().message());
    std::string canonical_text = canonical->string();
    // Stored lossily the path would name another folder; refuse it instead.
    if (!text::is_valid_utf8(canonical_text))
        return fail(
            "workspace root path is not valid UTF-8; choose a folder whose path contains only valid characters: " +
            text::path_text(*canonical));

    // save() replaces the whole record, so the change starts from a copy that carries the other
    // settings along.
    Settings next = store.current();
    next.workspaceRoot = canonical_text;
    TRY(store.save(next));
    return next;
}

}  // namespace meshlo::config
