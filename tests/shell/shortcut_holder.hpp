#pragma once
// Super+H held on the test display by another client, as when a desktop binds it first.
#include <filesystem>

#include "shell/desktop_session.hpp"

namespace meshlo::test {

class ShortcutHolder {
public:
    ShortcutHolder();

private:
    TempDir folder_;
    std::filesystem::path file_;
    Spawned process_;
};

}  // namespace meshlo::test
