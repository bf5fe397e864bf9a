// Texts with a NUL byte inside, through build/meshlo-host: where a C interface would cut
// them short (paths, the secret store), they are refused instead.
#include <gtest/gtest.h>

#include <fstream>

#include "config/secrets.hpp"
#include "support/host_home.hpp"
#include "support/host_process.hpp"

using namespace meshlo;
using namespace std::string_literals;

namespace {

// Each text is chosen so that its part before the NUL would be valid by itself. Code that cut it
// short would therefore succeed on the wrong thing instead of failing, and the test would notice.
TEST(NulTexts, AreRefusedNotCutShort) {
    test::HostHome home;
    std::ofstream(home.workspace() / "notes.txt") << "inside";
    auto runtime = home.runtime_program();
    // The process id keeps test runs going on at the same time from sharing a secret.
    const std::string name = "MESHLO_NUL_" + std::to_string(::getpid());
    ASSERT_TRUE(config::write_secret(name, "kept"));

    test::HostProcess host({}, home.env());
    // Cut at the NUL this would be "/", a folder that exists. The s suffix keeps the NUL in the
    // string; a plain literal would lose it here.
    const std::string root_with_nul = "/\0"s + home.workspace().string();
    EXPECT_EQ(host.call("set_workspace_root", {{"path", root_with_nul}})["err"],
              "workspace root does not exist: " + root_with_nul);
    EXPECT_EQ(host.call("get_settings")["ok"]["workspaceRoot"], nullptr);
    // A root stored with a NUL through the settings is no approved root at all.
    ASSERT_TRUE(host.call("update_settings", {{"next", {{"workspaceRoot", root_with_nul}}}}).contains("ok"));
    EXPECT_EQ(host.call("get_fs_root")["ok"], "");

    ASSERT_TRUE(host.call("set_workspace_root", {{"path", home.workspace().string()}}).contains("ok"));
    const std::string nul_path = "file name contained an unexpected NUL byte";
    // Cut short, this would read the existing notes.txt, and the next call would list the
    // workspace itself.
    EXPECT_EQ(host.call("read_text_file", {{"path", "notes.txt\0.png"s}})["err"], nul_path);
    EXPECT_EQ(host.call("list_directory", {{"path", ".\0/../.."s}})["err"], nul_path);
    EXPECT_EQ(host.call("read_text_file", {{"path", "notes.txt"}})["ok"], "inside");

    const std::string nul_name = "Attribute 'user' cannot contain a NUL character";
    for (const char* cmd : {"has_secret", "delete_secret"})
        EXPECT_EQ(host.call(cmd, {{"name", name + "\0x"s}})["err"], nul_name) << cmd;
    EXPECT_EQ(host.call("set_secret", {{"name", name + "\0x"s}, {"value", "overwritten"}})["err"], nul_name);
    // A name cut at the NUL would have reached this secret, so its old value proves that it was
    // neither deleted nor overwritten.
    auto kept = config::read_secret(name);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, std::optional<std::string>("kept"));

    // The part before the NUL is a program that passes validation.
    const std::string runtime_with_nul = runtime.string() + "\0 --version"s;
    for (const char* cmd : {"validate_hermes_binary_path", "set_hermes_binary_path"})
        EXPECT_EQ(host.call(cmd, {{"path", runtime_with_nul}})["err"], "path does not exist: " + runtime_with_nul)
            << cmd;
    EXPECT_EQ(host.call("get_settings")["ok"]["hermesPath"], "");

    EXPECT_TRUE(config::delete_secret(name));
    EXPECT_EQ(host.finish(), 0);
}

}  // namespace
