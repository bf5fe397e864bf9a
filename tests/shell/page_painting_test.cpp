// How the desktop program's web process paints the page: on the CPU, unless the user's
// environment says otherwise.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/desktop_session.hpp"
#include "support/process_probe.hpp"

namespace meshlo::test {
namespace {

const std::string painting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// The program's web process, once it runs.
std::optional<pid_t> web_process_of(pid_t program) {
    std::optional<pid_t> found;
    eventually([&] {
        auto processes = running_processes();
        std::vector<pid_t> tree = {program};
        for (std::size_t i = 0; i < tree.size() && !found; ++i)
            for (const auto& p : processes) {
                if (p.parent != tree[i]) continue;
                if (p.name.starts_with("WebKitWebProc")) found = p.pid;
                tree.push_back(p.pid);
            }
        return found.has_value();
    });
    return found;
}

// The value of `name` in the environment the process started with, if any.
std::optional<std::string> environment_value(pid_t pid, const std::string& name) {
    std::ifstream environ("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    for (std::string entry; std::getline(environ, entry, '\0');)
        if (entry.starts_with(name + "=")) return entry.substr(name.size() + 1);
    return std::nullopt;
}

struct PaintingCase {
    std::map<std::string, std::string> env;
    std::string web_process_value;
};

TEST(PagePainting, TheWebProcessPaintsOnTheCpuUnlessTheUserChoseOtherwise) {
    const std::vector<PaintingCase> cases = {{{}, "1"}, {{{painting, "0"}}, "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.web_process_value);
        DesktopProgram program(c.env);
        ASSERT_TRUE(program.wait_for_log("page loaded")) << program.log();
        auto web = web_process_of(program.process().pid());
        ASSERT_TRUE(web) << "no web process under the program";
        EXPECT_EQ(environment_value(*web, painting), c.web_process_value);
    }
}

}  // namespace
}  // namespace meshlo::test
