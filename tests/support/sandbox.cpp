/*
 * Gives a test its own home folder and fake command-line programs to find there. A FakeProgram
 * table maps whole argument strings to replies; it is rendered as a shell script and saved as an
 * executable. The search path puts the test's folders ahead of the system's, so the fakes win over
 * installed programs.
 */
#include "support/sandbox.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace meshlo::test {

namespace fs = std::filesystem;

namespace {

// Each single quote closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string sh_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

constexpr const char* system_path = "/usr/local/bin:/usr/bin:/bin";

// Folders /a and /b give "/a:/b:" followed by the system path, which stays in so that scripts
// still find tools such as sleep.
std::string search_path(const std::vector<fs::path>& folders) {
    std::string path;
    for (const auto& f : folders) path += f.string() + ":";
    return path + system_path;
}

}  // namespace

FakeProgram agent_runtime(const std::string& version_line) {
    return {
        {"--version", {version_line + "\n"}},
        {"--help",
         {"Usage: hermes [OPTIONS] <COMMAND>\n\nCommands:\n  acp     Run as an ACP agent\n  update  Update\n"}},
        {"acp --help", {"Usage: hermes acp [OPTIONS]\n"}},
        {"update --check", {"Hermes Agent is up to date\nchecked just now\n"}},
    };
}

// Answers the same first three questions as agent_runtime(), but its help lists no acp command, so
// only the text tells the two apart.
FakeProgram javascript_compiler() {
    return {
        {"--version", {"Hermes JavaScript compiler.\n  Hermes release version: 0.12.0\n"}},
        {"--help", {"OVERVIEW: Hermes JavaScript compiler\n\nUSAGE: hermesc [options] <input files>\n"}},
        {"acp --help", {"OVERVIEW: Hermes JavaScript compiler\n"}},
    };
}

std::string fake_program_script(const FakeProgram& program) {
    // "$*" joins the arguments with spaces, so the key "acp --help" matches those two arguments.
    // Quoted keys match literally, and unlisted arguments exit with 1.
    std::string s = "#!/bin/sh\ncase \"$*\" in\n";
    for (const auto& [args, reply] : program) {
        s += sh_quote(args) + ")\n";
        if (reply.sleep_seconds) s += "  sleep " + std::to_string(reply.sleep_seconds) + "\n";
        if (!reply.out.empty()) s += "  printf '%s' " + sh_quote(reply.out) + "\n";
        if (!reply.err.empty()) s += "  printf '%s' " + sh_quote(reply.err) + " >&2\n";
        s += "  exit " + std::to_string(reply.exit) + ";;\n";
    }
    return s + "*) exit 1;;\nesac\n";
}

// A file that cannot be opened reads as an empty string.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_text(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// env_ and app_ are built from home_, so home_ must be declared before them.
Sandbox::Sandbox()
    : env_({{"XDG_DATA_HOME", home_.data().string()}, {"PATH", search_path({home_.bin()})}}), app_(home_.dir()) {
    fs::create_directories(data());
}

fs::path Sandbox::write_program(const fs::path& path, const FakeProgram& program) const {
    write_text(path, fake_program_script(program));
    // Replaces the whole mode, giving 0750.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return path;
}

// Changes the PATH of the test process itself, not just of one child.
void Sandbox::set_path(const std::vector<fs::path>& folders) const {
    ::setenv("PATH", search_path(folders).c_str(), 1);
}

std::string Sandbox::read_runtime_json() const { return read_text(managed_root() / "runtime.json"); }
void Sandbox::write_runtime_json(const std::string& text) const { write_text(managed_root() / "runtime.json", text); }

}  // namespace meshlo::test
