// Runtime discovery: the order of the places, and the exact JSON of the statuses it builds.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/settings.hpp"
#include "runtime/discovery.hpp"
#include "runtime/runtime.hpp"
#include "support/null_app.hpp"
#include "support/sandbox.hpp"

namespace meshlo::runtime {
namespace {

namespace fs = std::filesystem;

// Comparing the compact text rather than single fields also fixes the key order and which optional
// keys are left out, such as configuredPath when no path is set.
std::string status_json(const HermesRuntimeStatus& s) { return json::compact(json::encode(s)); }

// Everything but hermesPath keeps its default, so a test's result depends on the path alone.
config::Settings with_path(std::string path) {
    auto s = config::default_settings();
    s.hermesPath = std::move(path);
    return s;
}

// The cases share one sandbox and run in order. A configured path wins over PATH even when it is
// missing: the second case still has a working runtime on PATH and must not report it.
TEST(RuntimeDiscovery, StatusesAsJson) {
    test::Sandbox sandbox;
    auto on_path = sandbox.write_program(sandbox.bin() / "hermes", test::agent_runtime());
    // Neither the file nor its folder is created, so validation ends at "path does not exist".
    auto missing = sandbox.dir() / "gone" / "hermes";
    const std::string not_installed = not_installed_message;
    struct Case {
        const char* what;
        std::string hermes_path;
        bool keep_path_runtime;
        std::string json;
    } cases[] = {
        {"found on PATH", "", true,
         R"({"installed":true,"missing":false,"pathSource":"path","resolvedPath":")" + on_path.string() +
             R"(","currentVersion":"Hermes Agent v0.4.2","updateAvailable":false,"installing":false,"canStart":true,)"
             R"("fixAction":"start_hermes","rollbackAvailable":false})"},
        {"configured path missing, PATH ignored", "  " + missing.string() + "\t", true,
         R"({"installed":false,"missing":true,"configuredPath":")" + missing.string() +
             R"(","pathSource":"missing",)"
             R"("resolvedPath":")" +
             missing.string() +
             R"(","updateAvailable":false,"installing":false,)"
             R"("lastError":"Harlix Agent runtime validation failed: path does not exist: )" +
             missing.string() + R"(","canStart":false,"fixAction":"choose_hermes_binary","rollbackAvailable":false})"},
        {"nothing found", "   ", false,
         R"({"installed":false,"missing":true,"pathSource":"missing","updateAvailable":false,"installing":false,)"
         R"("lastError":")" +
             not_installed + R"(","canStart":false,"fixAction":"install_or_choose","rollbackAvailable":false})"},
    };
    for (const auto& c : cases) {
        // The removal is not undone for later cases, so a case that needs the runtime on PATH must
        // stand before the first one that drops it.
        if (!c.keep_path_runtime) fs::remove(on_path);
        // Blanks around the configured path are trimmed before use: the second case passes two
        // spaces and a tab around it, and the JSON shows the bare path. A path of blanks alone
        // counts as not set, so the last case reports no configuredPath and asks to install or
        // choose.
        EXPECT_EQ(status_json(resolve_hermes_runtime(sandbox.app(), with_path(c.hermes_path))), c.json) << c.what;
    }
}

// With no runtime found, the status is still filled from runtime.json, and the error recorded
// there takes the place of the general not-installed message.
TEST(RuntimeDiscovery, NotFoundCarriesTheRecord) {
    test::Sandbox sandbox;
    auto previous = sandbox.managed_root() / "previous" / "hermes";
    // The previous copy is plain text that could not pass validation, yet rollbackAvailable is
    // expected to be true: the flag does not depend on the old copy being a working runtime.
    test::write_text(previous, "old copy");
    sandbox.write_runtime_json(R"({"previousPath":")" + previous.string() +
                               R"(","latestVersion":"v2","lastCheckedAt":"5","lastError":"Release v2 has no asset"})");
    auto s = resolve_hermes_runtime(sandbox.app(), config::default_settings());
    EXPECT_EQ(s.lastError, "Release v2 has no asset");
    EXPECT_TRUE(s.rollbackAvailable);
    EXPECT_EQ(s.latestVersion, "v2");
    EXPECT_EQ(s.lastCheckedAt, "5");
    EXPECT_EQ(s.fixAction, "install_or_choose");
}

// The program reports "Hermes Agent v0.4.2" while the record holds a bare tag, so the two can't be
// compared as whole strings: "v0.4.2" must count as the same version and "v0.5.0" as an update. A
// record without latestVersion means no update.
TEST(RuntimeDiscovery, UpdateAvailableFromTheRecord) {
    test::Sandbox sandbox;
    sandbox.write_program(sandbox.bin() / "hermes", test::agent_runtime("Hermes Agent v0.4.2"));
    struct Case {
        std::string record;
        bool update;
    } cases[] = {{"{}", false}, {R"({"latestVersion":"v0.4.2"})", false}, {R"({"latestVersion":"v0.5.0"})", true}};
    for (const auto& c : cases) {
        // The same app object is asked again after each rewrite, so the record has to be read anew
        // on every call.
        sandbox.write_runtime_json(c.record);
        auto s = resolve_hermes_runtime(sandbox.app(), config::default_settings());
        EXPECT_EQ(s.updateAvailable, c.update) << c.record;
    }
}

// Taken together the cases fix the order sidecar, PATH, per-user folder, managed copy. They also
// fix what a bad hit does: it ends its own stage without trying that stage's other places, while
// later stages still run.
TEST(RuntimeDiscovery, OrderOfThePlaces) {
    using S = RuntimePathSource;
    test::Sandbox sandbox;
    auto exe = sandbox.app().executable_dir(), res = sandbox.app().resource_dir();
    // A runtime in this per-user folder is reported as native_windows, on Linux too.
    auto per_user = sandbox.data() / "hermes" / "bin" / "hermes";
    auto managed = sandbox.managed_root() / "current" / "hermes";
    auto second_bin = sandbox.dir() / "bin2";

    struct Case {
        const char* what;
        std::vector<std::pair<fs::path, test::FakeProgram>> programs;
        // Lets a case put a folder where a program is expected. exe/hermes as a folder counts as
        // the sidecar stage's hit, so the good runtime in the resource folder is not tried.
        std::vector<fs::path> folders;  // made as folders
        S route;
        // Left empty when the route is missing, since the loop then expects no resolvedPath at
        // all.
        fs::path resolved;
    };
    std::vector<Case> cases = {
        {"managed only", {{managed, test::agent_runtime()}}, {}, S::managed, managed},
        {"per-user before managed",
         {{per_user, test::agent_runtime()}, {managed, test::agent_runtime()}},
         {},
         S::native_windows,
         per_user},
        {"PATH before per-user",
         {{sandbox.bin() / "hermes", test::agent_runtime()}, {per_user, test::agent_runtime()}},
         {},
         S::path,
         sandbox.bin() / "hermes"},
        {"a failing first PATH hit ends the PATH stage",
         {{sandbox.bin() / "hermes", test::javascript_compiler()},
          {second_bin / "hermes", test::agent_runtime()},
          {managed, test::agent_runtime()}},
         {},
         S::managed,
         managed},
        {"sidecar in the program's folder first",
         {{exe / "hermes-agent", test::agent_runtime()},
          {res / "hermes", test::agent_runtime()},
          {sandbox.bin() / "hermes", test::agent_runtime()}},
         {},
         S::sidecar,
         exe / "hermes-agent"},
        {"sidecar name order",
         {{exe / "hermes", test::agent_runtime()}, {exe / "hermes-x86_64-unknown-linux-gnu", test::agent_runtime()}},
         {},
         S::sidecar,
         exe / "hermes-x86_64-unknown-linux-gnu"},
        {"resource folder when the program's has none",
         {{res / "hermes", test::agent_runtime()}},
         {},
         S::sidecar,
         res / "hermes"},
        {"a failing sidecar does not try the resource folder",
         {{exe / "hermes", test::javascript_compiler()}, {res / "hermes", test::agent_runtime()}},
         {},
         S::missing,
         {}},
        {"a folder named like a sidecar ends the stage",
         {{res / "hermes", test::agent_runtime()}},
         {exe / "hermes"},
         S::missing,
         {}},
    };
    for (const auto& c : cases) {
        // A leftover from an earlier case could win in an earlier stage and hide the place under
        // test, so every folder a case may fill is emptied first.
        for (const auto& dir : {exe, res, sandbox.data() / "hermes", sandbox.managed_root(), second_bin, sandbox.bin()})
            fs::remove_all(dir);
        // The loop above removed bin as well. bin2 is not made again, so in the cases that put
        // nothing there PATH names a folder that doesn't exist.
        fs::create_directories(sandbox.bin());
        // The order counts for the failing PATH hit: bin holds the JavaScript compiler and bin2 a
        // good runtime, and the result must be the managed copy, not the one in bin2.
        sandbox.set_path({sandbox.bin(), second_bin});
        for (const auto& [path, program] : c.programs) sandbox.write_program(path, program);
        for (const auto& folder : c.folders) fs::create_directories(folder);
        auto s = resolve_hermes_runtime(sandbox.app(), config::default_settings());
        EXPECT_EQ(s.pathSource, c.route) << c.what;
        if (c.route == S::missing) {
            // Finding nothing leaves resolvedPath unset. This differs from a configured path that
            // is missing, which is still reported as resolvedPath.
            EXPECT_EQ(s.resolvedPath, std::nullopt) << c.what;
            EXPECT_EQ(s.lastError, std::string(not_installed_message)) << c.what;
        } else {
            EXPECT_EQ(s.resolvedPath, c.resolved.string()) << c.what;
        }
    }
}

// A program installed in a shared bin folder can't claim a hermes lying beside it as its sidecar,
// as that may belong to another program. For prefix/bin the sidecar is looked for in
// prefix/libexec/harlix-meshlo instead.
TEST(RuntimeDiscovery, AnInstalledProgramLooksForItsSidecarInAFolderOfItsOwn) {
    using S = RuntimePathSource;
    test::Sandbox sandbox;
    const auto prefix = sandbox.dir() / "prefix";
    const auto bin = prefix / "bin", own = prefix / "libexec" / "harlix-meshlo";
    // bin is passed for both folders, so a sidecar search in either of them would turn the first
    // case from path into sidecar.
    test::NullApp installed(bin, bin);
    struct Case {
        const char* what;
        std::vector<fs::path> runtimes;
        S route;
        fs::path resolved;
    } cases[] = {
        {"another program's hermes in bin/ is found on PATH", {bin / "hermes"}, S::path, bin / "hermes"},
        {"the program's own folder first", {bin / "hermes", own / "hermes"}, S::sidecar, own / "hermes"},
    };
    sandbox.set_path({bin});
    for (const auto& c : cases) {
        // Without this the second case would not start from a known state; removing the prefix
        // takes bin and libexec together.
        fs::remove_all(prefix);
        for (const auto& runtime : c.runtimes) sandbox.write_program(runtime, test::agent_runtime());
        auto s = resolve_hermes_runtime(installed, config::default_settings());
        EXPECT_EQ(s.pathSource, c.route) << c.what;
        EXPECT_EQ(s.resolvedPath, c.resolved.string()) << c.what;
    }
}

// The runtime on PATH is there on purpose: if a bad configured path fell through to the next
// stage, the status would show a working runtime instead of this error.
TEST(RuntimeDiscovery, ConfiguredFolderFailsWithItsMessage) {
    test::Sandbox sandbox;
    sandbox.write_program(sandbox.bin() / "hermes", test::agent_runtime());
    auto folder = sandbox.dir() / "hermes";
    fs::create_directories(folder);
    auto s = resolve_hermes_runtime(sandbox.app(), with_path(folder.string()));
    EXPECT_EQ(s.lastError, "Harlix Agent runtime validation failed: path is not a file: " + folder.string());
    EXPECT_EQ(s.fixAction, "choose_hermes_binary");
}

// The JSON names are part of what callers read and the log names are spelled differently, so
// native_windows and NativeWindows are checked apart. EXPECT_STREQ compares the characters, not
// the pointers.
TEST(RuntimePathSourceNames, JsonAndLogNames) {
    using S = RuntimePathSource;
    EXPECT_STREQ(json::json_name(S::native_windows), "native_windows");
    EXPECT_STREQ(json::log_name(S::native_windows), "NativeWindows");
    EXPECT_STREQ(json::log_name(S::wsl), "Wsl");
    EXPECT_STREQ(json::json_name(S::missing), "missing");
}

}  // namespace
}  // namespace meshlo::runtime
