// The shipped front end in the real overlay window, driven by real keys and clicks, with
// the fixture agent runtime behind the real agent host.
#include <fstream>
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "shell/desktop_session.hpp"
#include "shell/page_harness.hpp"
#include "support/scoped_env.hpp"

namespace meshlo::test {
namespace {

const std::filesystem::path fixture_agent = std::filesystem::path(MESHLO_FIXTURE_DIR) / "hermes-agent" / "hermes";

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ChatEndToEnd : public ::testing::Test {
protected:
    TempDir scratch;
    std::filesystem::path agent_input = scratch.path() / "agent-input.txt";
    // The agent, started later, inherits these. The default tool servers' commands are
    // stand-ins on PATH, so their readiness holds. Set before the page is made: the toolkit's
    // threads read the environment, and changing it under them is a race.
    ScopedEnv env{
        std::map<std::string, std::string>{{"FIXTURE_AGENT_INPUT", agent_input.string()},
                                           {"PATH", (scratch.path() / "bin").string() + ":" + std::getenv("PATH")}}};
    BusyDesktop desktop;
    PageHarness page_ = PageHarness::shipped_front_end();
    PageHarness* page = &page_;

    void SetUp() override {
        write_tool_stand_ins(scratch.path() / "bin");
        std::filesystem::create_directories(scratch.path() / "workspace");
        ASSERT_TRUE(page->wait_loaded());
        // Stored settings of a finished setup with a local model and the fixture runtime.
        ASSERT_TRUE(page->finish_setup(scratch.path() / "workspace", fixture_agent));
        page->window().show();
        ASSERT_TRUE(spin_until([&] { return page->window().is_visible(); }, 5s));
    }
    void TearDown() override {
        page->run("window.__MESHLO__.invoke('stop_agent'); return null;");
        spin_until([] { return false; }, 500ms);
    }

    json::Value when(const std::string& condition, std::chrono::milliseconds timeout = 15s) {
        json::Value value;
        spin_until([&] { return (value = page->run("return " + condition + ";")) != false && !value.is_null(); },
                   timeout);
        return value;
    }

    // The page starts the agent as its start button does, once the chat is there.
    void start_agent_from_page() {
        ASSERT_EQ(when("document.querySelector('.chat-panel .chat-draft') !== null"), true);
        page->run(
            R"JS(window.__MESHLO__.invoke("start_agent").then((s) => (window.started = s.state), (e) => (window.started = e));
                   return null;)JS");
        ASSERT_EQ(when("window.started", 40s), "running")
            << page->run("return await window.__MESHLO__.invoke('get_agent_status');").dump();
    }

    // A real click on the control, done once the page has given it the focus: the web view
    // hands mouse and key events on in queues of their own, so a key pressed at once can
    // reach the page before the click does.
    void focus_by_click(const std::string& selector) {
        const std::string element = "document.querySelector(" + json::Value(selector).dump() + ")";
        auto box = page->run("const r = " + element +
                             ".getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2];");
        page->click(box[0].get<int>(), box[1].get<int>());
        ASSERT_EQ(when("document.activeElement === " + element), true) << selector;
    }
};

TEST_F(ChatEndToEnd, ATypedRequestReachesTheAgentAndItsAnswerStreamsIntoThePanel) {
    ASSERT_NO_FATAL_FAILURE(start_agent_from_page());

    ASSERT_NO_FATAL_FAILURE(focus_by_click(".chat-panel .chat-draft"));
    run_tool("xdotool", {"type", "--delay", "20", "stream Hello from the fixture agent"});
    // With the agent running and a request typed, the button may send.
    EXPECT_EQ(when("!document.querySelector('.chat-panel button.primary').disabled"), true);
    page->press("Return");

    auto answer = when(R"(Array.from(document.querySelectorAll('.chat-message.assistant'), (e) => e.innerText)
                           .find((t) => t === 'Hello from the fixture agent'))");
    EXPECT_EQ(answer, "Hello from the fixture agent");
    EXPECT_EQ(page->run("return document.querySelectorAll('.chat-message.assistant').length;"), 1);
    EXPECT_EQ(page->run("return document.querySelector('.chat-message.user').innerText;"),
              "stream Hello from the fixture agent");
    EXPECT_EQ(page->run("return document.querySelector('.chat-draft').value;"), "");
    std::string sent = read_file(agent_input);
    EXPECT_NE(sent.find(R"(You are Drel, the Harlix assistant persona)"), std::string::npos) << sent;
    EXPECT_NE(sent.find(R"(- drelRuntimeStatus: running\n)"), std::string::npos) << sent;
    EXPECT_NE(sent.find(R"(\n\nUser request:\nstream Hello from the fixture agent")"), std::string::npos) << sent;
    EXPECT_TRUE(desktop.screenshot_when_settled(build_dir() / "chat-end-to-end.png"));
}

TEST_F(ChatEndToEnd, AnAgentThatExitsBeforeAnsweringLeavesTheReasonInTheChat) {
    ASSERT_NO_FATAL_FAILURE(start_agent_from_page());
    // The page learns of the running agent from its status event, which enables sending.
    ASSERT_EQ(when("document.querySelector('.status-text')?.innerText.includes('Drel is ready')"), true);

    ASSERT_NO_FATAL_FAILURE(focus_by_click(".chat-panel .chat-draft"));
    run_tool("xdotool", {"type", "--delay", "20", "exit 3"});
    page->press("Return");

    auto error = when("document.querySelector('.chat-message.error')?.innerText");
    EXPECT_EQ(error,
              "The agent stopped: the program exited with code 3. Start Drel again, or check its runtime in Settings.");
    EXPECT_EQ(page->run(R"(return Array.from(document.querySelectorAll('.chat-message'), (e) => e.className);)"),
              json::Value::parse(R"(["chat-message user", "chat-message error"])"));
    EXPECT_EQ(page->run("return document.querySelector('.status-text').innerText;"),
              "Drel: Drel is stopped - The agent stopped: the program exited with code 3. Start Drel again, or check "
              "its runtime in Settings.");
    EXPECT_TRUE(desktop.screenshot_when_settled(build_dir() / "chat-agent-exited.png"));
}

TEST_F(ChatEndToEnd, SuperWithShiftTogglesThePanelsAndEscapeHidesTheOverlay) {
    ASSERT_EQ(when("document.querySelector('.chat-panel') !== null"), true);
    page->run(R"JS(window.keysSeen = [];
        window.addEventListener("keydown", (e) => keysSeen.push({ key: e.key, meta: e.metaKey, ctrl: e.ctrlKey }), true);
        return null;)JS");
    ASSERT_NO_FATAL_FAILURE(focus_by_click(".chat-panel .chat-draft"));
    page->press("super+shift+f");
    ASSERT_EQ(when("document.querySelector('.files-panel') !== null"), true) << page->run("return keysSeen;").dump();
    page->press("super+shift+c");
    EXPECT_EQ(when("document.querySelector('.chat-panel') === null"), true);
    EXPECT_EQ(page->run("return document.querySelector('.chat-draft');"), nullptr);
    page->press("Escape");
    EXPECT_TRUE(spin_until([&] { return !page->window().is_visible(); }, 5s));
}

TEST_F(ChatEndToEnd, TheTerminalRunsWhatIsTypedInTheWorkspaceAndItsOutputComesBack) {
    ASSERT_EQ(when("document.querySelector('.chat-panel') !== null"), true);
    ASSERT_NO_FATAL_FAILURE(focus_by_click(".chat-panel .chat-draft"));
    page->press("ctrl+shift+t");
    ASSERT_EQ(when("document.querySelector('.terminal-panel .xterm-rows') !== null"), true);
    ASSERT_EQ(when("document.querySelector('.terminal-panel').contains(document.activeElement)"), true);
    // Typed at once, as a user does, while the session may still be opening: no key is lost.
    // Only the shell works out the number, so seeing it shows the typed line ran in the
    // workspace and its output came back as the session's events.
    page->type("cd .; echo meshlo-$((6*7))\n");
    const std::string rows = "document.querySelector('.terminal-panel .xterm-rows').textContent";
    EXPECT_EQ(when(rows + ".includes('meshlo-42')"), true) << page->run("return " + rows + ";").dump();
    EXPECT_EQ(when(rows + ".includes(' cd .; echo meshlo-$((6*7))')"), true)
        << page->run("return " + rows + ";").dump();
    EXPECT_TRUE(desktop.screenshot_when_settled(build_dir() / "terminal-window.png"));

    // In the terminal Ctrl+Shift+T is the shell's; Super hides the panel, and the session
    // lives on: a job started before hiding has gone on meanwhile, and the same shell answers.
    page->type("sleep 1; echo done-$((2*3))\n");
    page->press("super+shift+t");
    EXPECT_EQ(when("document.querySelector('.terminal-panel').hidden"), true);
    spin_until([] { return false; }, 1500ms);
    page->press("super+shift+t");
    EXPECT_EQ(when("!document.querySelector('.terminal-panel').hidden"), true);
    EXPECT_EQ(when(rows + ".includes('done-6')"), true) << page->run("return " + rows + ";").dump();
    EXPECT_EQ(when(rows + ".includes('meshlo-42')"), true);
}

}  // namespace
}  // namespace meshlo::test
