#pragma once
// A throwaway home for one run of build/meshlo-host: settings, data and workspace folders.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace meshlo::test {

class HostHome {
public:
    HostHome() {
        char pattern[] = "/tmp/meshlo-host-home.XXXXXX";
        dir_ = std::filesystem::canonical(::mkdtemp(pattern));
        std::filesystem::create_directories(workspace());
    }
    ~HostHome() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    HostHome(const HostHome&) = delete;
    HostHome& operator=(const HostHome&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path workspace() const { return dir_ / "workspace"; }

    // What the host's environment changes, on top of the test session's own.
    std::map<std::string, std::string> env() const {
        return {{"HOME", dir_.string()},
                {"XDG_CONFIG_HOME", (dir_ / "cfg").string()},
                {"XDG_DATA_HOME", (dir_ / "data").string()}};
    }

    // A program that passes runtime validation: a version line and help naming "acp".
    std::filesystem::path runtime_program() const {
        auto path = dir_ / "bin" / "hermes";
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "#!/bin/sh\n"
                               "case \"$1\" in\n"
                               "  --version) echo 'Hermes Agent v9.9.9';;\n"
                               "  --help) echo 'Commands: acp';;\n"
                               "  *) exit 1;;\n"
                               "esac\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }

private:
    std::filesystem::path dir_;
};

}  // namespace meshlo::test
