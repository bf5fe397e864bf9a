// The shipped front end in the real overlay window, driven by real keys and clicks, with
// the fixture agent runtime behind the real agent host.
#include <fstream>
#include <gtest/gtest.h>

#include <map>
#include <optional>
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
    PageHarness page_ = PageHarness::shipped_front_end();
    PageHarness* page = &page_;

    std::optional<ScopedEnv> env;

    void SetUp() override {
        // The agent, started later, inherits these. The default tool servers' commands are
        // stand-ins on PATH, so their readiness holds.
        env.emplace(std::map<std::string, std::string>{
            {"FIXTURE_AGENT_INPUT", agent_input.string()},
            {"PATH", (scratch.path() / "bin").string() + ":" + std::getenv("PATH")}});
        std::filesystem::create_directories(scratch.path() / "bin");
        std::filesystem::create_directories(scratch.path() / "workspace");
        for (const char* name : {"npx", "python", "python3", "uvx"}) {
            std::ofstream(scratch.path() / "bin" / name) << "#!/bin/sh\n";
            std::filesystem::permissions(scratch.path() / "bin" / name, std::filesystem::perms::owner_all);
        }
        ASSERT_TRUE(page->wait_loaded());
        // Stored settings of a finished setup with a local model and the fixture runtime.
        auto saved = page->run(R"JS(
            await window.__MESHLO__.invoke("set_workspace_root", { path: )JS" +
                               json::Value((scratch.path() / "workspace").string()).dump() + R"JS( });
            const s = await window.__MESHLO__.invoke("get_settings");
            Object.assign(s, { onboarded: true, aiConnectionMode: "local_custom",
                               aiConnectionBaseUrl: "http://127.0.0.1:9/v1", hermesPath: )JS" +
                               json::Value(fixture_agent.string()).dump() + R"JS( });
            return (await window.__MESHLO__.invoke("update_settings", { next: s })).onboarded;)JS");
        ASSERT_EQ(saved, true);
        ASSERT_TRUE(page->reload());
        page->window().show();
        ASSERT_TRUE(spin_until([&] { return page->window().is_visible(); }, 5s));
    }
    void TearDown() override {
        page->run("window.__MESHLO__.invoke('stop_agent'); return null;");
        spin_until([] { return false; }, 500ms);
        env.reset();
    }

    json::Value when(const std::string& condition, std::chrono::milliseconds timeout = 15s) {
        json::Value value;
        spin_until([&] { return (value = page->run("return " + condition + ";")) != false && !value.is_null(); },
                   timeout);
        return value;
    }

    void click_on(const std::string& selector) {
        auto box = page->run("const r = document.querySelector(" + json::Value(selector).dump() +
                             ").getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2];");
        page->click(box[0].get<int>(), box[1].get<int>());
    }
};

TEST_F(ChatEndToEnd, ATypedRequestReachesTheAgentAndItsAnswerStreamsIntoThePanel) {
    ASSERT_EQ(when("document.querySelector('.chat-panel .chat-draft') !== null"), true);
    page->run(
        R"JS(window.__MESHLO__.invoke("start_agent").then((s) => (window.started = s.state), (e) => (window.started = e));
                   return null;)JS");
    ASSERT_EQ(when("window.started", 40s), "running")
        << page->run("return await window.__MESHLO__.invoke('get_agent_status');").dump();

    click_on(".chat-panel .chat-draft");
    ASSERT_EQ(when("document.activeElement?.classList.contains('chat-draft')"), true);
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
    EXPECT_TRUE(page->save_snapshot(build_dir() / "chat-end-to-end.png"));
}

TEST_F(ChatEndToEnd, SuperWithShiftTogglesThePanelsAndEscapeHidesTheOverlay) {
    ASSERT_EQ(when("document.querySelector('.chat-panel') !== null"), true);
    page->run(R"JS(window.keysSeen = [];
        window.addEventListener("keydown", (e) => keysSeen.push({ key: e.key, meta: e.metaKey, ctrl: e.ctrlKey }), true);
        return null;)JS");
    click_on(".chat-panel .chat-draft");
    ASSERT_EQ(when("document.activeElement?.classList.contains('chat-draft')"), true);
    page->press("super+shift+f");
    ASSERT_EQ(when("document.querySelector('.files-panel') !== null"), true) << page->run("return keysSeen;").dump();
    page->press("super+shift+c");
    EXPECT_EQ(when("document.querySelector('.chat-panel') === null"), true);
    EXPECT_EQ(page->run("return document.querySelector('.chat-draft');"), nullptr);
    page->press("Escape");
    EXPECT_TRUE(spin_until([&] { return !page->window().is_visible(); }, 5s));
}

}  // namespace
}  // namespace meshlo::test
