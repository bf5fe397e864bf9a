#pragma once
// A throwaway home folder laid out like a user's: HOME with the XDG folders in their usual
// places below it, for the code under test in this process or in a child program.
#include <filesystem>
#include <map>
#include <string>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/test_desktop.hpp"

namespace meshlo::test {

class TempHome {
public:
    const std::filesystem::path& dir() const { return dir_.path(); }

    // Left for the code under test to make.
    std::filesystem::path config() const { return dir() / ".config"; }     // XDG_CONFIG_HOME
    std::filesystem::path data() const { return dir() / ".local/share"; }  // XDG_DATA_HOME
    std::filesystem::path cache() const { return dir() / ".cache"; }       // XDG_CACHE_HOME

    // Made when first asked for.
    std::filesystem::path workspace() const { return made(dir() / "workspace"); }
    std::filesystem::path bin() const { return made(dir() / "bin"); }
    // Private to the owner, as a session's runtime folder (XDG_RUNTIME_DIR) must be.
    std::filesystem::path runtime_dir() const {
        auto run = made(dir() / "run");
        std::filesystem::permissions(run, std::filesystem::perms::owner_all);
        return run;
    }

    // HOME, the XDG folders and the tests' desktop (support/test_desktop.hpp), for a
    // child's environment (added to the test's own); `extra` adds to them or replaces them.
    std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) const {
        extra.insert({{"HOME", dir().string()},
                      {"XDG_CONFIG_HOME", config().string()},
                      {"XDG_DATA_HOME", data().string()},
                      {"XDG_CACHE_HOME", cache().string()}});
        extra.merge(test_desktop_env());
        return extra;
    }
    // The same for this process, until the answer goes.
    ScopedEnv apply() const { return ScopedEnv(env()); }

private:
    static std::filesystem::path made(const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        return folder;
    }

    TempDir dir_;
};

}  // namespace meshlo::test
