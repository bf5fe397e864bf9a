// Telling the agent runtime from other programs called hermes, with fake programs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "runtime/validation.hpp"
#include "support/sandbox.hpp"

namespace meshlo::runtime {
namespace {

namespace fs = std::filesystem;
using test::FakeProgram;

// Shared by the cases about version output, so that the later help checks pass. It holds acp as a
// word of its own, and its usage line says hermes followed by a space, so it does not match the
// hermesc marker.
const std::string agent_help = "Usage: hermes [OPTIONS] <COMMAND>\n  acp  Run as an ACP agent\n";

// Each case writes a fake program, validates its path and compares the version line or the whole
// error text. A program's table maps an argument line to its standard output, standard error and
// exit code, so "--version" with {"bad", "", 1} prints bad and fails.
TEST(ValidateHermesBinary, Table) {
    test::Sandbox sandbox;
    struct Case {
        const char* what;
        FakeProgram program;
        Result<std::string> expected;
    };
    // When both spellings of a version or help command fail, the error names the second one. That
    // is why this text has "version" and not "--version".
    const std::string no_output_version = "command [\"version\"] exited with no usable output";
    // The help cases fix what counts as the word acp: case is ignored and a hyphen ends the word,
    // so "--acp" and "ACP-mode" match, while "acp_server", "acpx" and "xacp" do not. Without the
    // word, "acp --help" has to print something. A compiler marker in the help text outweighs both
    // signs.
    std::vector<Case> cases = {
        {"agent runtime", test::agent_runtime(), "Hermes Agent v0.4.2"},
        {"version only on stderr",
         {{"--version", {"", "hermes 1.2.3\nbuild 7\n"}}, {"--help", {agent_help}}, {"acp --help", {"ok"}}},
         "hermes 1.2.3"},
        {"--version fails, version works",
         {{"--version", {"bad", "", 1}}, {"version", {"  v9 \n"}}, {"--help", {agent_help}}, {"acp --help", {"ok"}}},
         "v9"},
        {"silent version",
         {{"--version", {}}, {"version", {}}},
         std::unexpected(Error("could not execute a version command successfully: " + no_output_version))},
        {"help fails",
         {{"--version", {"v1"}}, {"--help", {"", "", 2}}},
         std::unexpected(
             Error("could not execute a help command successfully: command [\"help\"] exited with no usable output"))},
        {"help through help", {{"--version", {"v1"}}, {"help", {"commands: --acp"}}}, "v1"},
        {"javascript compiler", test::javascript_compiler(),
         std::unexpected(
             Error("binary is the React Native Hermes JavaScript compiler, not the Hermes Agent ACP runtime"))},
        {"compiler marker even when acp works",
         {{"--version", {"v1"}}, {"--help", {"the HERMES JavaScript Compiler, acp"}}, {"acp --help", {"ok"}}},
         std::unexpected(
             Error("binary is the React Native Hermes JavaScript compiler, not the Hermes Agent ACP runtime"))},
        {"usage: hermesc marker",
         {{"--version", {"v1"}}, {"--help", {"Usage: HermesC file.js"}}},
         std::unexpected(
             Error("binary is the React Native Hermes JavaScript compiler, not the Hermes Agent ACP runtime"))},
        {"acp only inside longer words",
         {{"--version", {"v1"}}, {"--help", {"modes: acp_server acpx xacp"}}},
         std::unexpected(Error("binary does not advertise Hermes Agent ACP runtime support"))},
        {"--acp in help", {{"--version", {"v1"}}, {"--help", {"flags: --acp"}}}, "v1"},
        {"acp-mode in help", {{"--version", {"v1"}}, {"--help", {"see ACP-mode"}}}, "v1"},
        {"acp --help works without the word",
         {{"--version", {"v1"}}, {"--help", {"plain help"}}, {"acp --help", {"x"}}},
         "v1"},
        {"acp --help prints nothing",
         {{"--version", {"v1"}}, {"--help", {"plain help"}}, {"acp --help", {}}},
         std::unexpected(Error("binary does not advertise Hermes Agent ACP runtime support"))},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The running number gives each case its own folder, p0, p1 and so on, so the program can
        // be called hermes in each of them.
        auto path = sandbox.write_program(sandbox.dir() / ("p" + std::to_string(n++)) / "hermes", c.program);
        auto got = validate_hermes_binary_path(path);
        // An expected value means success. The ASSERT lines guard the reads below them, since a
        // result holds either a value or an error.
        if (c.expected) {
            ASSERT_TRUE(got) << c.what << ": " << got.error().message();
            EXPECT_EQ(*got, *c.expected) << c.what;
        } else {
            ASSERT_FALSE(got) << c.what;
            EXPECT_EQ(got.error().message(), c.expected.error().message()) << c.what;
        }
    }
}

// These paths fail before any version text can be read, and each kind of failure has its own
// message.
TEST(ValidateHermesBinary, PathsThatAreNotPrograms) {
    test::Sandbox sandbox;
    auto folder = sandbox.dir() / "hermes-folder";
    fs::create_directories(folder);
    // The file is written without execute permission, so starting it fails with EACCES, error 13.
    // The message then carries the system's reason in place of "exited with no usable output".
    test::write_text(sandbox.dir() / "plain", "not a program");
    struct Case {
        fs::path path;
        std::string message;
    } cases[] = {
        {"", "path does not exist: "},
        {sandbox.dir() / "nothing", "path does not exist: " + (sandbox.dir() / "nothing").string()},
        {folder, "path is not a file: " + folder.string()},
        {sandbox.dir() / "plain", "could not execute a version command successfully: Permission denied (os error 13)"},
    };
    for (const auto& c : cases) {
        auto got = validate_hermes_binary_path(c.path);
        ASSERT_FALSE(got) << c.path;
        EXPECT_EQ(got.error().message(), c.message);
    }
}

// A probe that does not answer must count as a failed one, so that the version comes from the
// second spelling.
TEST(ValidateHermesBinary, AHungProbeTimesOutAndTheFallbackAnswers) {
    test::Sandbox sandbox;
    auto program = test::agent_runtime();
    program["--version"] = {"never printed", "", 0, 600};
    program["version"] = {"Hermes Agent v3\n"};
    auto path = sandbox.write_program(sandbox.dir() / "hermes", program);
    auto started = std::chrono::steady_clock::now();
    auto got = validate_hermes_binary_path(path);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, "Hermes Agent v3");
    // The bound covers the whole validation: giving up on the hung probe, the fallback and the
    // help check after it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(45));
}

// Another program called hermes might do anything when started with acp, so the compiler marker
// has to end the validation before that probe.
TEST(ValidateHermesBinary, NeverLaunchesANamesakeInAcpMode) {
    test::Sandbox sandbox;
    auto log = sandbox.dir() / "calls.log";
    auto path = sandbox.dir() / "hermes";
    // The script logs its arguments before it answers, so a call it has no answer for would still
    // show up in the log.
    test::write_text(path,
                     "#!/bin/sh\necho \"$*\" >> " + log.string() +
                         "\ncase \"$*\" in --version) echo v1;; --help) echo 'Hermes JavaScript compiler';; esac\n");
    fs::permissions(path, fs::perms::owner_all);
    EXPECT_FALSE(validate_hermes_binary_path(path));
    // The exact text proves both the order and the absence of other calls: v1 makes the "version"
    // fallback needless, and the help text stops the run before "acp --help".
    EXPECT_EQ(test::read_text(log), "--version\n--help\n");
}

// Normalising drops the product name, the word version and a leading v in either case, then keeps
// the text up to the next space. "Hermes Agent v0.4.2 (build 7)" becomes "0.4.2". The last entry
// shows that a no-break space ends the version too.
TEST(HermesVersions, NormalisedAndCompared) {
    struct Norm {
        const char* in;
        const char* out;
    } norms[] = {
        {"Hermes Agent v0.4.2 (build 7)", "0.4.2"},
        {"v0.4.2", "0.4.2"},
        {"version 2.0.1-beta", "2.0.1-beta"},
        {"Hermes Agent", ""},
        {"", ""},
        {"HERMES AGENT VERSION V1.0\u00a0extra", "1.0"},
    };
    for (const auto& n : norms) EXPECT_EQ(normalize_hermes_version(n.in), n.out) << n.in;
    EXPECT_TRUE(same_hermes_version("v1.2.3", "Hermes Agent 1.2.3 (nightly)"));
    // Two texts without a version count as equal, so a caller cannot take a match as proof that a
    // version was found.
    EXPECT_TRUE(same_hermes_version("Hermes Agent", "()"));
    EXPECT_FALSE(same_hermes_version("v1.2.3", "v1.2.4"));
}

// The first line is taken even when it is empty, so "\nsecond" gives "" and not "second". Spaces
// and the carriage return around the line are trimmed.
TEST(FirstOutputLine, Rules) {
    EXPECT_EQ(first_output_line("single"), "single");
    EXPECT_EQ(first_output_line("\nsecond"), "");
    EXPECT_EQ(first_output_line("  one \r\ntwo\n"), "one");
    EXPECT_EQ(first_output_line(""), "");
}

}  // namespace
}  // namespace meshlo::runtime
