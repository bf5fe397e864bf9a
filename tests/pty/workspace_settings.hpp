#pragma once
// A settings store of its own, in a throwaway folder, for tests that need an approved workspace.
#include <gtest/gtest.h>
#include <memory>

#include "config/settings_store.hpp"
#include "config/workspace_root.hpp"
#include "support/temp_dir.hpp"

namespace meshlo::test {

class WorkspaceSettings {
public:
    WorkspaceSettings() {
        auto store = config::load_settings_store_at(dir_.path() / "settings.json");
        EXPECT_TRUE(store.has_value());
        store_ = *store;
    }

    config::SettingsStore& store() { return *store_; }

    void approve(const std::filesystem::path& root) {
        auto saved = config::set_workspace_root(*store_, root.string());
        ASSERT_TRUE(saved.has_value()) << saved.error().message();
    }
    // Stored as given, with no check: a folder that went away, or one never set.
    void store_root(std::optional<std::string> root) {
        auto next = store_->current();
        next.workspaceRoot = std::move(root);
        ASSERT_TRUE(store_->save(next).has_value());
    }

private:
    TempDir dir_;
    std::shared_ptr<config::SettingsStore> store_;
};

}  // namespace meshlo::test
