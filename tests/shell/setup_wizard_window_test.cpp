// A first start in the real overlay window: the shipped front end's setup wizard, driven by
// real clicks and keys, with the fixture agent runtime on PATH and a local model endpoint,
// until the agent runs. Then what the wizard stored: settings.json, the keyring, the agent's
// environment and tool configuration.
#include <cstdlib>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>

#include "config/secrets.hpp"
#include "platform/files.hpp"
#include "shell/desktop_session.hpp"
#include "shell/page_harness.hpp"
#include "support/scoped_env.hpp"

namespace meshlo::test {
namespace {

const std::filesystem::path fixture_agent_dir = std::filesystem::path(MESHLO_FIXTURE_DIR) / "hermes-agent";
constexpr const char* kLocalEndpoint = "http://127.0.0.1:18080/v1";
constexpr const char* kLocalModel = "qwen2.5-coder:7b";

// The file's text, or empty when it cannot be read (the expectations on it then say why).
std::string read_file(const std::filesystem::path& file) { return platform::read_file(file).value_or(""); }

std::filesystem::path config_home() { return std::getenv("XDG_CONFIG_HOME"); }
std::filesystem::path data_home() { return std::getenv("XDG_DATA_HOME"); }

// Page script that finds the wizard's controls by what the user reads on them.
const std::string kFind = R"JS(
    const card = document.querySelector(".setup-card");
    const button = (label) => [...card.querySelectorAll("button")].find(
        (b) => b.innerText.trim() === label || b.querySelector("strong")?.innerText === label);
    const field = (label) => [...card.querySelectorAll("label.field")].find(
        (l) => l.querySelector(".field-label").innerText === label)?.querySelector("input");
    const tool = (id) => card.querySelector(`.tool-row[data-tool="${id}"] input`);
)JS";

class SetupWizardWindow : public ::testing::Test {
protected:
    TempDir scratch;
    std::filesystem::path workspace = scratch.path() / "work";
    std::filesystem::path agent_dump = scratch.path() / "agent-start.txt";
    // The agent started later inherits both. Set before the page is made: the toolkit's threads
    // read the environment at their start, and changing it under them is a race.
    std::optional<ScopedEnv> env{std::in_place, std::map<std::string, std::string>{
                                                    {"PATH", fixture_agent_dir.string() + ":" + std::getenv("PATH")},
                                                    {"FIXTURE_AGENT_DUMP", agent_dump.string()}}};
    BusyDesktop desktop;
    PageHarness page_ = PageHarness::shipped_front_end();
    PageHarness* page = &page_;

    void SetUp() override {
        std::filesystem::create_directories(workspace);
        ASSERT_TRUE(page->wait_loaded());
        page->window().show();
        ASSERT_TRUE(spin_until([&] { return page->window().is_visible(); }, 5s));
    }
    void TearDown() override { page->run("await window.__MESHLO__.invoke('stop_agent'); return null;"); }

    json::Value when(const std::string& condition, std::chrono::milliseconds timeout = 15s) {
        json::Value value;
        spin_until(
            [&] { return (value = page->run(kFind + "return " + condition + ";")) != false && !value.is_null(); },
            timeout);
        return value;
    }

    // A real click in the middle of the control, once it is scrolled into view.
    void click(const std::string& control) {
        ASSERT_EQ(when(control + " !== undefined && " + control + " !== null"), true) << control;
        auto centre = page->run(kFind + "const e = " + control + R"JS(; e.scrollIntoView({ block: "center" });
            const r = e.getBoundingClientRect(); return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];)JS");
        page->click(centre[0].get<int>(), centre[1].get<int>());
    }

    void type_into(const std::string& control, const std::string& text) {
        click(control);
        // Keys pressed before the click has reached the page would go elsewhere.
        ASSERT_EQ(when("document.activeElement === " + control), true) << control;
        page->press("ctrl+a");
        page->press("BackSpace");
        run_tool("xdotool", {"type", "--delay", "15", text});
        ASSERT_EQ(when(control + ".value === " + json::Value(text).dump()), true) << control;
    }

    // From the welcome to the workspace step's folder, filled in, over the local endpoint.
    void to_the_workspace_with_a_local_endpoint() {
        ASSERT_EQ(when("card !== null && button('Next') !== undefined"), true);
        click("button('Next')");
        click("button('Use local or custom AI')");
        type_into("field('Base URL')", kLocalEndpoint);
        click("button('Next')");
        type_into("field('Workspace folder')", workspace.string());
    }

    // The screen as the user sees it, the work behind through the overlay.
    void snapshot(const std::string& name) {
        EXPECT_TRUE(desktop.screenshot_when_settled(build_dir() / ("setup-wizard-" + name + ".png")));
    }
};

TEST_F(SetupWizardWindow, AFirstStartIsGuidedToARunningAgentWithALocalEndpoint) {
    ASSERT_EQ(when("card !== null && button('Next') !== undefined"), true);
    for (const char* name : {"LOCAL_ENDPOINT_KEY", "GITHUB_TOKEN"})
        ASSERT_EQ(config::read_secret(name).value(), std::nullopt);
    snapshot("1-welcome");
    click("button('Next')");

    click("button('Use local or custom AI')");
    ASSERT_EQ(when("card.querySelector('select')?.value"), "local");
    type_into("field('Model or alias')", kLocalModel);
    type_into("field('Base URL')", kLocalEndpoint);
    type_into("field('Secret name')", "LOCAL_ENDPOINT_KEY");
    type_into("field('LOCAL_ENDPOINT_KEY (stored securely on this machine)')", " local-key-1 ");
    snapshot("2-connection");
    click("button('Next')");

    // A fresh home has no documents folder: the home folder is suggested.
    auto home = std::filesystem::canonical(std::getenv("HOME")).string();
    ASSERT_EQ(when("field('Workspace folder')?.value"), home);
    type_into("field('Workspace folder')", workspace.string());
    snapshot("3-workspace");
    click("button('Approve & Next')");

    ASSERT_EQ(when("card.innerText.includes('Risk, scope, and readiness shown for each tool.')"), true);
    // The default tools that are not ready start unticked, each with what it needs.
    const auto unticked_with = [&](const std::string& id, const std::string& need) {
        return when("!tool('" + id + "').checked && card.querySelector('.tool-row[data-tool=\"" + id +
                    "\"]').innerText.includes(" + json::Value(need).dump() + ")");
    };
    for (auto [id, need] :
         std::vector<std::pair<std::string, std::string>>{{"github", "needs a GitHub token"},
                                                          {"figma", "needs a Figma token"},
                                                          {"slack", "needs a Slack token"},
                                                          {"unreal", "nothing answers at 127.0.0.1:5678"}})
        ASSERT_EQ(unticked_with(id, need), true) << id;
    // Blender is ready where this machine has a `python`; the user leaves it out either way.
    if (page->run(kFind + "return tool('blender').checked;") == true) click("tool('blender')");
    ASSERT_EQ(when("!tool('blender').checked"), true);
    click("tool('github')");
    ASSERT_EQ(when("tool('github').checked"), true);
    snapshot("4-tools");
    click("button('Next')");

    type_into("field('GITHUB_TOKEN')", "ghp_fixture_token");
    snapshot("5-secrets");
    click("button('Next')");
    snapshot("6-done");
    click("button('Finish')");

    auto state = when(R"((async () => { const s = await window.__MESHLO__.invoke("get_agent_status");
                                         return s.state === "running" ? s.state : null; })())");
    ASSERT_EQ(state, "running") << page->run(kFind + "return card?.innerText ?? document.body.innerText;").dump();
    ASSERT_EQ(when("document.querySelector('.mission-control') !== null && card === null"), true);
    ASSERT_EQ(when("document.querySelector('.status-bar').innerText.includes('Drel is ready')"), true);
    auto canonical_workspace = std::filesystem::canonical(workspace).string();
    // Mission control's first look at the finished setup.
    EXPECT_EQ(when("document.querySelector('.mission-control').innerText.includes(" +
                   json::Value(canonical_workspace).dump() + ")"),
              true);
    snapshot("7-agent-running");

    std::string stored_text = read_file(config_home() / "Harlix Meshlo V2" / "settings.json");
    auto stored = json::Value::parse(stored_text);
    EXPECT_EQ(stored["onboarded"], true);
    EXPECT_EQ(stored["aiConnectionMode"], "local_custom");
    EXPECT_EQ(stored["aiConnectionProvider"], "local");
    EXPECT_EQ(stored["aiConnectionLabel"], "Use local or custom AI");
    EXPECT_EQ(stored["aiConnectionModelAlias"], kLocalModel);
    EXPECT_EQ(stored["model"], kLocalModel);
    EXPECT_EQ(stored["aiConnectionBaseUrl"], kLocalEndpoint);
    EXPECT_EQ(stored["aiConnectionSecretName"], "LOCAL_ENDPOINT_KEY");
    EXPECT_EQ(stored["workspaceRoot"], canonical_workspace);
    EXPECT_EQ(stored["enabledMcpServers"], json::Value::parse(R"(["filesystem","git","chrome-devtools","github"])"));
    EXPECT_EQ(stored["hermesPath"], "");
    for (const char* secret : {"local-key-1", "ghp_fixture_token"})
        EXPECT_EQ(stored_text.find(secret), std::string::npos);

    EXPECT_EQ(config::read_secret("LOCAL_ENDPOINT_KEY").value(), "local-key-1");
    EXPECT_EQ(config::read_secret("GITHUB_TOKEN").value(), "ghp_fixture_token");

    // The agent the wizard started: the runtime found on PATH, the endpoint, model, folder and
    // tool credential it was given, and the tools written for it.
    std::string start = read_file(agent_dump);
    for (std::string line :
         {std::string("arg:acp"), "env:OPENAI_BASE_URL=" + std::string(kLocalEndpoint),
          "env:HERMES_MODEL=" + std::string(kLocalModel), "env:HARLIX_FS_ROOT=" + canonical_workspace,
          std::string("env:GITHUB_TOKEN=ghp_fixture_token")})
        EXPECT_NE(start.find(line + "\n"), std::string::npos) << line << "\n" << start;
    auto runtime = page->run("return await window.__MESHLO__.invoke('get_hermes_runtime_status');");
    EXPECT_EQ(runtime["pathSource"], "path");
    EXPECT_EQ(runtime["resolvedPath"], (fixture_agent_dir / "hermes").string());
    std::string tools = read_file(data_home() / "com.harlix.meshlo.v2" / "hermes" / "config.yaml");
    for (const char* id : {"filesystem:", "github:"}) EXPECT_NE(tools.find(id), std::string::npos) << tools;
    for (const char* id : {"slack:", "figma:", "blender:", "unreal:"})
        EXPECT_EQ(tools.find(id), std::string::npos) << tools;
}

// With no runtime anywhere, Finish stays on its step and offers the settings dialog's runtime
// field, which takes the keyboard focus over the wizard; a runtime chosen there lets Finish go on.
TEST_F(SetupWizardWindow, FinishWithoutARuntimeStaysAndGoesOnOnceOneIsChosenInTheDialog) {
    auto bin = scratch.path() / "bin";
    write_tool_stand_ins(bin);
    env.reset();
    env.emplace(std::map<std::string, std::string>{{"PATH", bin.string() + ":" + std::getenv("PATH")},
                                                   {"FIXTURE_AGENT_DUMP", agent_dump.string()}});
    const std::string dialog = "document.querySelector('.settings-card')";
    const std::string runtime_field =
        "[...document.querySelectorAll('.settings-card label.field')].find((l) => l.querySelector('.field-label')"
        ".innerText === 'Agent runtime path (blank = auto-detect)')?.querySelector('input')";

    ASSERT_NO_FATAL_FAILURE(to_the_workspace_with_a_local_endpoint());
    click("button('Approve & Next')");
    ASSERT_EQ(when("card.innerText.includes('Risk, scope, and readiness shown for each tool.')"), true);
    click("button('Next')");
    // A new user's tools that miss secrets start unticked: no secrets step.
    click("button('Finish')");

    auto stop = when("card.querySelector(':scope > .chat-message.error')?.innerText");
    ASSERT_TRUE(stop.is_string()) << page->run(kFind + "return card.innerText;").dump();
    EXPECT_EQ(stop.get<std::string>().rfind("Error: ", 0), 0u) << stop.dump();
    EXPECT_NE(stop.get<std::string>().find("runtime"), std::string::npos) << stop.dump();
    auto stored = json::Value::parse(read_file(config_home() / "Harlix Meshlo V2" / "settings.json"));
    EXPECT_EQ(stored["onboarded"], false);
    snapshot("6-done-no-runtime");

    click("button('Choose runtime')");
    // The dialog has the focus on its tab, keeps Tab inside, and the wizard behind is inert.
    ASSERT_EQ(when("document.activeElement?.getAttribute('role') === 'tab' && "
                   "document.activeElement.innerText === 'Runtime' && card.closest('[inert]') !== null"),
              true);
    for (int i = 0; i < 12; ++i) {
        page->press("Tab");
        ASSERT_EQ(when(dialog + ".contains(document.activeElement)", 2s), true) << "Tab " << i;
    }
    type_into(runtime_field, (fixture_agent_dir / "hermes").string());
    click("[..." + dialog + ".querySelectorAll('button')].find((b) => b.innerText === 'Save')");

    auto state = when(R"((async () => { const s = await window.__MESHLO__.invoke("get_agent_status");
                                         return s.state === "running" ? s.state : null; })())");
    ASSERT_EQ(state, "running") << page->run(kFind + "return document.body.innerText;").dump();
    ASSERT_EQ(when("document.querySelector('.mission-control') !== null && card === null"), true);
    // The save finished the setup behind the dialog: it closes, and mission control's next
    // step takes the focus, not the page.
    ASSERT_EQ(when(dialog + " === null && document.activeElement?.classList.contains('mission-next')"), true)
        << page->run("return document.activeElement?.outerHTML ?? null;").dump();
    EXPECT_TRUE(page->window().is_visible());
    stored = json::Value::parse(read_file(config_home() / "Harlix Meshlo V2" / "settings.json"));
    EXPECT_EQ(stored["onboarded"], true);
    EXPECT_EQ(stored["hermesPath"], (fixture_agent_dir / "hermes").string());
}

// A stock machine: the runtime and `npx` on PATH, no `python`, no tokens, nothing listening
// on the loopback tool port. The defaults the wizard ticks finish; a tool ticked that is not
// ready stops Finish with the focus on its fix, never on the page.
TEST_F(SetupWizardWindow, AStockMachineFinishesWithTheDefaultsAndTheFocusNeverFallsToThePage) {
    // The system folders stay on PATH (the test's own tools live there); a machine whose
    // system has a `python` is no stock machine.
    for (const char* python : {"/usr/local/bin/python", "/usr/bin/python", "/bin/python"})
        if (std::filesystem::exists(python)) GTEST_SKIP() << python << " exists";
    auto bin = scratch.path() / "bin";
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "npx") << "#!/bin/sh\n";
    std::filesystem::permissions(bin / "npx", std::filesystem::perms::owner_all);
    env.reset();
    env.emplace(std::map<std::string, std::string>{
        {"PATH", fixture_agent_dir.string() + ":" + bin.string() + ":/usr/local/bin:/usr/bin:/bin"},
        {"FIXTURE_AGENT_DUMP", agent_dump.string()}});
    const std::string focus = "(document.activeElement?.innerText ?? '').trim()";

    ASSERT_NO_FATAL_FAILURE(to_the_workspace_with_a_local_endpoint());
    page->press("Return");  // Enter in the folder field approves it
    ASSERT_EQ(when("card.innerText.includes('Risk, scope, and readiness shown for each tool.')"), true);
    ASSERT_EQ(when("[...card.querySelectorAll('.tool-row')].filter((r) => r.querySelector('input').checked)"
                   ".map((r) => r.dataset.tool).join() === 'filesystem,git,chrome-devtools'"),
              true)
        << page->run(kFind + "return card.innerText;").dump();
    ASSERT_EQ(when("card.querySelector('.tool-row[data-tool=\"blender\"]').innerText.includes('needs the `python` "
                   "command')"),
              true);
    snapshot("stock-tools");

    click("tool('blender')");
    click("button('Next')");
    ASSERT_EQ(when(focus + " === 'Finish'"), true) << page->run("return " + focus + ";").dump();
    page->press("Return");
    ASSERT_EQ(when(focus + " === 'Change tools'"), true)
        << page->run("return document.activeElement?.outerHTML ?? null;").dump();
    auto stop = page->run(kFind + "return card.querySelector('[role=alert]').innerText;");
    EXPECT_NE(stop.get<std::string>().find("Blender needs the `python` command"), std::string::npos) << stop.dump();
    snapshot("stock-stopped");
    for (int i = 0; i < 8; ++i) {
        page->press("Tab");
        ASSERT_EQ(when("card.contains(document.activeElement)", 2s), true) << "Tab " << i;
    }

    click("button('Change tools')");
    // The step checks readiness again first; a tick given while it checks would be overtaken.
    ASSERT_EQ(when("card.innerText.includes('Risk, scope, and readiness shown for each tool.')"), true);
    click("tool('blender')");
    ASSERT_EQ(when("!tool('blender').checked"), true);
    click("button('Next')");
    click("button('Finish')");
    auto state = when(R"((async () => { const s = await window.__MESHLO__.invoke("get_agent_status");
                                         return s.state === "running" ? s.state : null; })())");
    ASSERT_EQ(state, "running") << page->run(kFind + "return card?.innerText ?? document.body.innerText;").dump();
    auto stored = json::Value::parse(read_file(config_home() / "Harlix Meshlo V2" / "settings.json"));
    EXPECT_EQ(stored["enabledMcpServers"], json::Value::parse(R"(["filesystem","git","chrome-devtools"])"));
    // Nothing listens at the endpoint: mission control says so instead of "ready".
    EXPECT_EQ(when("[...document.querySelectorAll('.status-tile')].find((t) => t.innerText.startsWith('AI "
                   "connection'))?.querySelector('.status-tile-value').innerText === 'not answering'"),
              true);
    snapshot("stock-finished");
}

}  // namespace
}  // namespace meshlo::test
