#pragma once
// A throwaway home for one run of build/meshlo-host, with fake programs for its PATH.
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_home.hpp"

namespace meshlo::test {

class HostHome : public TempHome {
public:
    // An executable `script` named `name` in bin().
    std::filesystem::path program(const std::string& name, const std::string& script = "#!/bin/sh\n") const {
        auto path = bin() / name;
        std::ofstream(path) << script;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }

    // A program that passes runtime validation: a version line and help naming "acp".
    std::filesystem::path runtime_program() const {
        return program("hermes",
                       "#!/bin/sh\n"
                       "case \"$1\" in\n"
                       "  --version) echo 'Hermes Agent v9.9.9';;\n"
                       "  --help) echo 'Commands: acp';;\n"
                       "  *) exit 1;;\n"
                       "esac\n");
    }
};

}  // namespace meshlo::test
