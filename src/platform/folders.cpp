/*
 * Works out the user's folders, asking the environment first and falling back on the home folder,
 * which itself falls back on the passwd entry. config_dir and data_dir build on home_dir, and
 * settings_dir and app_data_dir append the program's own name to those. Nothing is created here
 * and nothing is cached, so each call sees the environment as it is then.
 */
#include "platform/folders.hpp"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace meshlo::platform {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_env(const char* name) {
    const char* v = std::getenv(name);
    // A relative or empty value counts as unset, as a path built on it would depend on the current
    // folder.
    if (v && *v == '/') return fs::path(v);
    return std::nullopt;
}

}  // namespace

std::optional<Account> user_account() {
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int error = 0;
    // ERANGE means the entry did not fit. From 16384 bytes the buffer doubles six times at most,
    // to 1 MiB, then the error stands.
    while ((error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1uz << 20))
        buffer.resize(buffer.size() * 2);
    if (error != 0 || !found) return std::nullopt;
    // The pointers in entry lead into buffer, so the texts are copied out before it goes.
    return Account{.home = entry.pw_dir ? entry.pw_dir : "", .shell = entry.pw_shell ? entry.pw_shell : ""};
}

std::optional<fs::path> home_dir() {
    if (auto h = absolute_env("HOME")) return h;
    if (auto account = user_account(); account && !account->home.empty()) return fs::path(account->home);
    return std::nullopt;
}

std::optional<fs::path> config_dir() {
    if (auto d = absolute_env("XDG_CONFIG_HOME")) return d;
    if (auto h = home_dir()) return *h / ".config";
    return std::nullopt;
}

std::optional<fs::path> data_dir() {
    if (auto d = absolute_env("XDG_DATA_HOME")) return d;
    if (auto h = home_dir()) return *h / ".local" / "share";
    return std::nullopt;
}

std::optional<fs::path> cache_dir() {
    if (auto d = absolute_env("XDG_CACHE_HOME")) return d;
    if (auto h = home_dir()) return *h / ".cache";
    return std::nullopt;
}

std::optional<fs::path> documents_dir() {
    auto home = home_dir();
    if (!home) return std::nullopt;
    auto cfg = config_dir();
    std::optional<fs::path> found;
    if (cfg) {
        // Lines look like: XDG_DOCUMENTS_DIR="$HOME/Documents"
        std::ifstream in(*cfg / "user-dirs.dirs");
        std::string line;
        while (std::getline(in, line)) {
            const std::string key = "XDG_DOCUMENTS_DIR=\"";
            if (!line.starts_with(key) || line.back() != '"') continue;
            // XDG_DOCUMENTS_DIR="$HOME/Docs" gives $HOME/Docs here, then /home/u/Docs for the home
            // /home/u.
            std::string value = line.substr(key.size(), line.size() - key.size() - 1);
            if (value.starts_with("$HOME")) value = home->string() + value.substr(5);
            // Reading goes on after a match, so the last usable line wins; relative values and the
            // home folder itself do not count.
            if (!value.empty() && value.front() == '/' && fs::path(value) != *home) found = fs::path(value);
        }
    }
    if (found) return found;  // named, so it is the documents folder even while it is missing
    std::error_code ec;
    if (fs::is_directory(*home / "Documents", ec)) return *home / "Documents";
    return std::nullopt;
}

std::optional<fs::path> settings_dir() {
    if (auto c = config_dir()) return *c / "Harlix Meshlo V2";
    return std::nullopt;
}

std::optional<fs::path> app_data_dir() {
    if (auto d = data_dir()) return *d / app_identifier;
    return std::nullopt;
}

}  // namespace meshlo::platform
