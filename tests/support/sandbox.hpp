#pragma once
// An isolated world for runtime tests: its own data folder (XDG_DATA_HOME), a PATH of its
// own folders, a headless App, and fake runtime programs written as shell scripts.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "support/null_app.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_home.hpp"

namespace meshlo::test {

// What a fake program answers for one argument line ("--version", "acp --help").
struct ProgramReply {
    ProgramReply(std::string o = "", std::string e = "", int code = 0, int sleep = 0)
        : out(std::move(o)), err(std::move(e)), exit(code), sleep_seconds(sleep) {}
    std::string out;
    std::string err;
    int exit;
    int sleep_seconds;  // before answering
};
using FakeProgram = std::map<std::string, ProgramReply>;  // other argument lines exit 1 silently

// The agent runtime: version, help advertising acp, a working "acp --help" and update check.
FakeProgram agent_runtime(const std::string& version_line = "Hermes Agent v0.4.2");
// The JavaScript compiler of the same name.
FakeProgram javascript_compiler();

// The shell script text of a fake program.
std::string fake_program_script(const FakeProgram& program);

class TestApp : public test::NullApp {
public:
    explicit TestApp(const std::filesystem::path& dir) : NullApp(dir / "exe", dir / "resources") {}
};

class Sandbox {
public:
    Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const TempHome& home() const { return home_; }
    const std::filesystem::path& dir() const { return home_.dir(); }
    std::filesystem::path bin() const { return home_.bin(); }    // first on PATH
    std::filesystem::path data() const { return home_.data(); }  // XDG_DATA_HOME
    std::filesystem::path managed_root() const { return data() / "com.harlix.meshlo.v2" / "runtime" / "hermes"; }
    TestApp& app() { return app_; }

    // Writes an executable fake program at `path` (folders created).
    std::filesystem::path write_program(const std::filesystem::path& path, const FakeProgram& program) const;
    // PATH becomes these folders followed by the system folders.
    void set_path(const std::vector<std::filesystem::path>& folders) const;

    std::string read_runtime_json() const;
    void write_runtime_json(const std::string& text) const;

private:
    TempHome home_;
    ScopedEnv env_;
    TestApp app_;
};

std::string read_text(const std::filesystem::path& p);
void write_text(const std::filesystem::path& p, const std::string& text);

}  // namespace meshlo::test
