// The overlay's web process ended from outside (kill -9, as a crash or the kernel's
// out-of-memory killer ends it): the program says so, reloads its page and shows it again, and
// quits when the page ends again at once instead of leaving a dead window over the desktop.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/types.h>

#include "shell/desktop_session.hpp"

namespace meshlo::test {
namespace {

std::string proc_field(int pid, const char* file) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    return text;
}

// The state letter and parent's pid from /proc/PID/stat (the fields after the parenthesised name).
std::pair<char, int> state_and_parent(int pid) {
    auto stat = proc_field(pid, "stat");
    auto end = stat.rfind(')');
    if (end == std::string::npos) return {'?', -1};
    char state = 0;
    int parent = -1;
    return std::sscanf(stat.c_str() + end + 1, " %c %d", &state, &parent) == 2 ? std::pair{state, parent}
                                                                               : std::pair{'?', -1};
}

int parent_of(int pid) { return state_and_parent(pid).second; }

bool descends_from(int pid, int ancestor) {
    for (int p = pid; p > 1; p = parent_of(p))
        if (p == ancestor) return true;
    return false;
}

// The program's web process, if it has one running.
std::optional<int> web_process_of(int program) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        int pid = std::atoi(entry.path().filename().c_str());
        if (pid <= 0) continue;
        // A killed one stays listed until it is reaped.
        if (proc_field(pid, "comm").starts_with("WebKitWebProces") && state_and_parent(pid).first != 'Z' &&
            descends_from(pid, program))
            return pid;
    }
    return std::nullopt;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

void show_overlay() {
    run_tool("gdbus", {"call", "--session", "--dest", "com.harlix.meshlo.v2", "--object-path", "/com/harlix/meshlo/v2",
                       "--method", "org.freedesktop.Application.ActivateAction", "show-hide", "[]", "{}"});
}

// Kills the program's current web process; answers its pid.
std::optional<int> kill_web_process(Spawned& program) {
    auto web = web_process_of(program.pid());
    if (web) ::kill(*web, SIGKILL);
    return web;
}

TEST(PageCrash, AKilledPageIsLoggedReloadedAndShownAgain) {
    WindowManager wm;
    DesktopProgram program;
    ASSERT_TRUE(program.wait_for_log("page loaded")) << program.log();
    show_overlay();
    ASSERT_TRUE(eventually(overlay_shown)) << program.log();

    auto killed = kill_web_process(program.process());
    ASSERT_TRUE(killed) << "no web process under the program";
    ASSERT_TRUE(program.wait_for_log("the overlay's page ended (it crashed or was killed); loading it again", 10s))
        << program.log();
    EXPECT_TRUE(eventually([&] { return occurrences(program.log(), "page loaded") == 2; }, 30s)) << program.log();
    EXPECT_TRUE(eventually(overlay_shown)) << program.log();
    auto fresh = web_process_of(program.process().pid());
    EXPECT_TRUE(fresh && fresh != killed);
    EXPECT_TRUE(program.process().running());
}

TEST(PageCrash, APageThatEndsAgainAtOnceEndsTheProgram) {
    WindowManager wm;
    DesktopProgram program;
    ASSERT_TRUE(program.wait_for_log("page loaded")) << program.log();
    auto first = kill_web_process(program.process());
    ASSERT_TRUE(first);
    ASSERT_TRUE(program.wait_for_log("loading it again", 10s)) << program.log();
    // The reload's new web process, killed once it has loaded the page again (one killed while
    // WebKit is still starting it ends the program in WebKit itself).
    ASSERT_TRUE(eventually([&] { return occurrences(program.log(), "page loaded") == 2; }, 10s)) << program.log();
    auto second = web_process_of(program.process().pid());
    ASSERT_TRUE(second && second != first) << program.log();
    ::kill(*second, SIGKILL);
    auto code = program.process().wait_exit(20s);
    ASSERT_TRUE(code) << program.log();
    EXPECT_EQ(*code, 1);
    EXPECT_NE(program.log().find("the overlay's page ended again at once"), std::string::npos) << program.log();
    EXPECT_FALSE(overlay_shown());
}

}  // namespace
}  // namespace meshlo::test
