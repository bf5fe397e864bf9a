#pragma once
// What the project sync tests share: a sandbox with an approved workspace folder and a
// folder outside it, a settings store approving it, and small file helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/secret_service.hpp"
#include "pty/workspace_settings.hpp"
#include "support/temp_dir.hpp"

namespace meshlo::test {

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every path below `dir` (relative, "/" after folders, "@" after links) with the content of files.
inline std::map<std::string, std::string> tree(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string name = fs::relative(it->path(), dir).string();
        if (it->is_symlink())
            out[name + "@"] = fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            out[name + "/"] = "";
        else
            out[name] = read_file(it->path());
    }
    return out;
}

// A credential store that cannot be read.
class UnreadableSecrets final : public platform::SecretBackend {
public:
    std::expected<std::optional<std::string>, platform::SecretFailure> lookup(const std::string&,
                                                                              const std::string&) override {
        return std::unexpected(platform::SecretFailure{true, "locked"});
    }
    std::expected<void, platform::SecretFailure> store(const std::string&, const std::string&, const std::string&,
                                                       const std::string&) override {
        return std::unexpected(platform::SecretFailure{true, "locked"});
    }
    std::expected<void, platform::SecretFailure> clear(const std::string&, const std::string&) override {
        return std::unexpected(platform::SecretFailure{true, "locked"});
    }
};

// base/work is the approved workspace; base/outside and base/work2 lie outside it.
class SyncSandbox {
public:
    SyncSandbox() {
        base_ = std::filesystem::canonical(dir_.path());
        std::filesystem::create_directories(root());
        std::filesystem::create_directories(outside());
        std::filesystem::create_directories(base_ / "work2");
        write_file(outside() / "keep.txt", "outside");
        settings_.approve(root());
    }
    const std::filesystem::path& base() const { return base_; }
    std::filesystem::path root() const { return base_ / "work"; }
    std::filesystem::path outside() const { return base_ / "outside"; }
    WorkspaceSettings& settings() { return settings_; }

    // The folders outside the workspace hold exactly what they held at the start.
    void expect_outside_untouched() const {
        EXPECT_EQ(tree(outside()), (std::map<std::string, std::string>{{"keep.txt", "outside"}}));
        EXPECT_TRUE(tree(base_ / "work2").empty());
    }

private:
    TempDir dir_;
    std::filesystem::path base_;
    WorkspaceSettings settings_;
};

}  // namespace meshlo::test
