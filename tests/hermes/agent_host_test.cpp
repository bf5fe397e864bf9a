// The agent host end to end: build/meshlo-host as a child process starts the fixture agent
// runtime, and the tests read the event lines it writes.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/ioctl.h>
#include <thread>

#include "base/pattern.hpp"
#include "platform/files.hpp"
#include "support/host_home.hpp"
#include "support/host_process.hpp"
#include "support/private_keyring.hpp"
#include "support/process_probe.hpp"

namespace platform = meshlo::platform;
namespace test = meshlo::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using nlohmann::json;

const fs::path fixture_agent = fs::path(MESHLO_FIXTURE_DIR) / "hermes-agent" / "hermes";

// Builds the payload a status is compared with. The message key is left out, not set to null, when
// there is none, so status("stopped") does not equal a stopped status that carries a message.
json status(const std::string& state, std::optional<std::string> message = std::nullopt) {
    json s{{"state", state}};
    if (message) s["message"] = *message;
    return s;
}

// Runs one host process per test, started by open_host and not by SetUp. Changes to env and
// own_keyring therefore have to come before open_host, because the child takes them when it is
// created.
class AgentHost : public ::testing::Test {
protected:
    void SetUp() override {
        // Tool servers' commands, so readiness finds them on PATH.
        for (const char* name : {"npx", "python"}) host_home.program(name);
        // The pid keeps test processes that run side by side from overwriting or deleting each
        // other's key in a shared keyring.
        key_name = "MESHLO_HERMES_TEST_KEY_" + std::to_string(::getpid());
        // PATH holds only the stub programs and the system folders. The two FIXTURE_AGENT files
        // are where the fixture agent records its start and its input for the tests to read.
        env = host_home.env({{"PATH", host_home.bin().string() + ":/usr/bin:/bin"},
                             {"FIXTURE_AGENT_DUMP", (home / "agent-start.txt").string()},
                             {"FIXTURE_AGENT_INPUT", (home / "agent-input.txt").string()},
                             {"MESHLO_LOG", "harlix_meshlo_v2=info,harlix_meshlo_v2::hermes=info"}});
    }
    // Also runs after a failed assertion, so stored secrets are removed even when the test body
    // returned early.
    void TearDown() override {
        if (host) close_host();
    }

    // Removes the stored secrets and ends the host; answers its exit code.
    int close_host() {
        // The secrets have to go while the host still answers calls, that is before finish.
        // Clearing the flag afterwards lets TearDown call this again after a test has closed the
        // host itself.
        if (cleanup_secrets)
            for (const auto& name : stored_secrets) host->call("delete_secret", {{"name", name}});
        cleanup_secrets = false;
        return host->finish();
    }

    // Gives settings with which a start succeeds. Overrides replace whole top-level keys, so
    // {"hermesPath": ""} changes that one and keeps the others.
    json settings(json overrides = json::object()) {
        json s{{"aiConnectionMode", "byok"},
               {"aiConnectionProvider", "openai"},
               {"aiConnectionSecretName", key_name},
               {"aiConnectionBaseUrl", "http://127.0.0.1:9/v1"},
               {"aiConnectionModelAlias", "test-model"},
               {"hermesPath", fixture_agent.string()},
               {"workspaceRoot", host_home.workspace().string()}};
        s.update(overrides);
        return s;
    }

    // Starts the host with the settings saved and the provider key stored.
    test::HostProcess& open_host(json settings_next, bool store_key = true, std::vector<std::string> args = {}) {
        host =
            own_keyring ? test::host_with_private_keyring(args, env) : std::make_unique<test::HostProcess>(args, env);
        // EXPECT is used since ASSERT returns without a value and cannot stand in a function that
        // returns a reference.
        EXPECT_TRUE(host->call("update_settings", {{"next", settings_next}}).contains("ok"));
        if (store_key) {
            EXPECT_TRUE(
                host->call("set_secret", {{"name", key_name}, {"value", "sk-test-provider-key-0001"}}).contains("ok"));
            // Noted for close_host, which deletes only what is listed here and only when the flag
            // is set.
            stored_secrets.push_back(key_name);
            cleanup_secrets = true;
        }
        return *host;
    }

    // The status the start answers with. An answer that holds an error has no "ok" and gives null
    // here, which equals no status, so the comparison in the test fails.
    json start() { return host->call("start_agent")["ok"]; }

    // Empty when the host accepted the message, otherwise the error text. Acceptance says nothing
    // about the agent's reply, which arrives later as an event.
    std::string chat(const std::string& text) {
        auto reply = host->call("send_chat_message", {{"text", text}});
        return reply.contains("err") ? reply["err"].get<std::string>() : "";
    }

    // The first line from index `since` on that `matches` accepts, among the lines read so
    // far or those arriving in time.
    std::optional<json> find_line(const std::function<bool(const json&)>& matches, std::size_t since = 0,
                                  std::chrono::milliseconds timeout = 10s) {
        // Events may have been read already while a call waited for its answer, so the collected
        // lines are searched before waiting for new ones.
        for (std::size_t i = since; i < host->lines().size(); ++i)
            if (matches(host->lines()[i])) return host->lines()[i];
        return host->wait_for(matches, timeout);
    }

    // Searches from the first line on, so an equal reply from earlier in the same test would
    // satisfy it. Tests therefore wait for texts they have not used before.
    bool response(const std::string& content, std::chrono::milliseconds timeout = 10s) {
        return find_line(
                   [&](const json& l) {
                       // The event name is tested first: answers to calls have no payload, and
                       // reading a missing key of a const json is undefined.
                       return l.value("event", "") == "hermes://response-partial" &&
                              l["payload"].value("content", "") == content;
                   },
                   0, timeout)
            .has_value();
    }

    // Compares the whole payload, message included. A test that starts or stops more than once
    // passes a mark in `since`, or the event of an earlier round would match.
    bool status_event(const json& payload, std::size_t since = 0, std::chrono::milliseconds timeout = 10s) {
        return find_line(
                   [&](const json& l) { return l.value("event", "") == "hermes://status" && l["payload"] == payload; },
                   since, timeout)
            .has_value();
    }

    // The status payloads seen so far, in order.
    std::vector<json> statuses() {
        std::vector<json> out;
        for (const auto& e : host->events("hermes://status")) out.push_back(e["payload"]);
        return out;
    }

    // Reads what the agent was started with from the dump it writes. Tests wait for a reply first,
    // so that the dump is there. An unset variable reads as empty through operator[], so absence
    // is checked with contains.
    std::map<std::string, std::string> agent_env() {
        std::map<std::string, std::string> out;
        std::ifstream f(home / "agent-start.txt");
        for (std::string line; std::getline(f, line);) {
            if (!line.starts_with("env:")) continue;
            // Split at the first equals sign, so a value may hold more of them.
            // "env:HERMES_MODEL=test-model" has it at index 16 and gives the 12 characters
            // HERMES_MODEL and then test-model.
            auto eq = line.find('=');
            out[line.substr(4, eq - 4)] = line.substr(eq + 1);
        }
        return out;
    }

    std::optional<json> response_starting(const std::string& prefix, std::size_t since) {
        return find_line(
            [&](const json& l) {
                return l.value("event", "") == "hermes://response-partial" &&
                       l["payload"].value("content", "").starts_with(prefix);
            },
            since);
    }

    // Asks the agent itself for its pid: a reply "pid 4242" gives 4242. The mark is taken before
    // sending, so that the reply of an earlier agent is not taken for this one's.
    int agent_pid() {
        auto mark = host->lines().size();
        EXPECT_EQ(chat("pid"), "");
        auto line = response_starting("pid ", mark);
        return line ? std::stoi((*line)["payload"]["content"].get<std::string>().substr(4)) : -1;
    }

    // Has the running agent start a child of its own (as a tool server would); its pid, or -1.
    int start_grandchild() {
        auto mark = host->lines().size();
        EXPECT_EQ(chat("grandchild"), "");
        auto line = response_starting("grandchild ", mark);
        return line ? std::stoi((*line)["payload"]["content"].get<std::string>().substr(11)) : -1;
    }

    // Tests that store a credential under a fixed name (such as GITHUB_TOKEN) keep it in a
    // keyring of their own, away from tests running beside them.
    bool own_keyring = false;
    // Declared before home, which is initialised from it.
    test::HostHome host_home;
    fs::path home = host_home.dir();
    std::string key_name;
    std::map<std::string, std::string> env;
    std::unique_ptr<test::HostProcess> host;
    // Stays false until a secret is stored that the current host should delete. A test that stores
    // secrets through a separate setup host sets it by hand.
    bool cleanup_secrets = false;
    std::vector<std::string> stored_secrets;  // deleted by close_host
};

// Start-up tasks with the release feed on a closed loopback port, so nothing leaves the machine.
const std::vector<std::string> startup_args{"--startup-tasks", "--allow-http", "--release-feed",
                                            "http://127.0.0.1:9/releases/latest"};

// Whether the agent's standard-input pipe fills up (so a writer is blocked) in time.
bool stdin_pipe_full(pid_t pid) {
    // A second reading end of the same pipe, only to look at how much is queued.
    int fd = ::open(("/proc/" + std::to_string(pid) + "/fd/0").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // The open fails when the process is already gone, and then nothing is blocked.
    if (fd < 0) return false;
    // The capacity is asked for because the kernel sets it and it can differ between machines.
    int capacity = ::fcntl(fd, F_GETPIPE_SZ);
    bool full = false;
    // 500 looks 10 ms apart give the writer about 5 s to fill the pipe.
    for (int i = 0; i < 500 && !full; ++i) {
        int queued = 0;
        full = ::ioctl(fd, FIONREAD, &queued) == 0 && queued >= capacity;
        if (!full) std::this_thread::sleep_for(10ms);
    }
    ::close(fd);
    // The extra reading end must be closed by now. While it was open, the death of the agent would
    // not break the pipe, and the blocked write would not get its Broken pipe error.
    return full;
}

// The processes asked about are children of the host or of the agent, not of the test, so they
// cannot be waited for and their pids are polled.
bool gone_within(pid_t pid, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (test::process_alive(pid)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

}  // namespace

// Walks through one whole run: refused while stopped, started, a chat, a cancel, an empty message,
// then the stop and what is refused after it.
TEST_F(AgentHost, StartChatCancelAndStop) {
    open_host(settings());
    EXPECT_EQ(host->call("get_agent_status")["ok"], status("stopped"));
    EXPECT_EQ(host->call("send_chat_message", {{"text", "early"}})["err"], "hermes is not running");

    EXPECT_EQ(start(), status("running"));
    // The whole list is compared, so an extra, missing or reordered status fails.
    EXPECT_EQ(statuses(), (std::vector<json>{status("starting", "materializing MCP config"),
                                             status("starting", "spawning hermes sidecar"), status("running")}));

    // Each character here could break a protocol of one JSON object per line: a newline, a tab,
    // quotes, a two-byte UTF-8 letter and a control character.
    const std::string text = "two\nlines\twith \"quotes\" and caf\u00e9 \x01";
    EXPECT_EQ(chat(text), "");
    EXPECT_TRUE(response("echo: " + text));
    EXPECT_EQ(host->call("cancel_current_task")["ok"], nullptr);
    EXPECT_TRUE(response("cancelled"));
    // The exact bytes the agent read: one object per line with sorted keys, the newline and the
    // control character escaped, the accented letter left as UTF-8. Both replies were awaited, so
    // both lines are in the file.
    EXPECT_EQ(platform::read_file(home / "agent-input.txt").value(),
              "{\"content\":\"two\\nlines\\twith \\\"quotes\\\" and caf\u00e9 \\u0001\",\"type\":\"user\"}\n"
              "{\"type\":\"cancel\"}\n");
    // An empty text is a message like any other and reaches the agent.
    EXPECT_EQ(chat(""), "");
    EXPECT_TRUE(response("echo: "));

    int pid = agent_pid();
    auto mark = host->lines().size();
    EXPECT_EQ(host->call("stop_agent")["ok"], nullptr);
    // The stop clears the message at once; the killed child's pump may already have
    // reported its exit by the time the status is asked for.
    auto after_stop = host->call("get_agent_status")["ok"];
    EXPECT_TRUE(after_stop == status("stopped") || after_stop == status("stopped", "hermes exited (code=None)"))
        << after_stop.dump();
    // code=None stands for an agent that was killed; one that exits by itself reports
    // code=Some(n).
    EXPECT_TRUE(status_event(status("stopped", "hermes exited (code=None)")));
    EXPECT_TRUE(gone_within(pid, 2s));
    for (std::size_t i = mark; i < host->lines().size(); ++i)
        EXPECT_NE(host->lines()[i].value("event", ""), "hermes://raw") << "nothing printed after the stop";
    // Once the exit event is out the status has settled on its message, so a single value is right
    // here, unlike in the check just after the stop.
    EXPECT_EQ(host->call("get_agent_status")["ok"], status("stopped", "hermes exited (code=None)"));
    EXPECT_EQ(host->call("cancel_current_task")["err"], "hermes is not running");
}

// The fixture's script prints one line of each type. The test compares the typed events with the
// table and then looks at the raw copies apart from them.
TEST_F(AgentHost, EveryLineTypeBecomesItsEvent) {
    open_host(settings());
    ASSERT_EQ(start(), status("running"));
    auto mark = host->lines().size();
    EXPECT_EQ(chat("script"), "");
    ASSERT_TRUE(response("script done"));
    // Standard error may be delivered after "script done", so it is awaited as well before the
    // lines are collected.
    ASSERT_TRUE(find_line(
        [](const json& l) {
            return l.value("event", "") == "hermes://error" && l["payload"].value("source", "") == "stderr";
        },
        mark));
    std::vector<std::pair<std::string, std::string>> seen;  // event, payload type or message
    for (std::size_t i = mark; i < host->lines().size(); ++i) {
        const auto& l = host->lines()[i];
        if (!l.contains("event") || l["event"] == "hermes://raw") continue;
        // Takes the content, or the message when there is none, or nothing. The tool_use line that
        // has neither is therefore the entry with an empty text.
        seen.emplace_back(l["event"], l["payload"].value("content", l["payload"].value("message", "")));
    }
    std::vector<std::pair<std::string, std::string>> expected{
        {"hermes://response-partial", "payload of response"},
        {"hermes://response-partial", "payload of assistant"},
        {"hermes://response-partial", "payload of content_block_delta"},
        {"hermes://tool-start", "payload of tool_use"},
        {"hermes://tool-start", "payload of tool_call"},
        {"hermes://tool-start", "payload of tool_start"},
        {"hermes://tool-output", "payload of tool_result"},
        {"hermes://tool-output", "payload of tool_output"},
        {"hermes://tool-end", "payload of tool_end"},
        {"hermes://tool-end", "payload of tool_finished"},
        {"hermes://error", "payload of error"},
        {"hermes://tool-start", ""},
        {"hermes://error", "boom\r\n"},
        {"hermes://response-partial", "script done"},
    };
    // Standard error travels on its own stream: only its place among standard output is free.
    auto stderr_entry =
        std::find(seen.begin(), seen.end(), std::pair<std::string, std::string>{"hermes://error", "boom\r\n"});
    ASSERT_NE(stderr_entry, seen.end());
    seen.erase(stderr_entry);
    // Takes the standard error entry out of the expected list too. It is found by place, second
    // from the end, so a new row has to go above it.
    expected.erase(expected.end() - 2);
    EXPECT_EQ(seen, expected);

    std::vector<std::string> raws;
    for (std::size_t i = mark; i < host->lines().size(); ++i)
        if (host->lines()[i].value("event", "") == "hermes://raw") raws.push_back(host->lines()[i]["payload"]);
    EXPECT_NE(std::find(raws.begin(), raws.end(), "plain prose from the agent"), raws.end());
    // The raw copy keeps the agent's own key order and spacing and has only the secret values
    // replaced, which is why it is compared as text.
    EXPECT_NE(
        std::find(
            raws.begin(), raws.end(),
            R"({"type":"tool_use","name":"fetch","arguments":{"Authorization":"Bearer <REDACTED>"},"apiKey":"<REDACTED>"})"),
        raws.end());
    auto tool = host->events("hermes://tool-start");
    // The typed event carries the values as the agent wrote them; the masking above is that of the
    // raw copy.
    EXPECT_EQ(
        tool.back()["payload"],
        json::parse(
            R"({"type":"tool_use","name":"fetch","arguments":{"Authorization":"Bearer abc.def-ghi"},"apiKey":"abc"})"));
}

// Each kind of bad output is followed by a good line. Waiting for that line shows that the bad one
// has been dealt with and that the stream is still read.
TEST_F(AgentHost, BadOutputGivesOnlyItsEvents) {
    open_host(settings());
    ASSERT_EQ(start(), status("running"));
    auto mark = host->lines().size();
    EXPECT_EQ(chat("garbage"), "");
    ASSERT_TRUE(response("joined"));
    ASSERT_TRUE(response("garbage done"));
    EXPECT_EQ(chat("deep"), "");
    ASSERT_TRUE(response("deep done"));
    EXPECT_EQ(chat("overlong"), "");
    // The overlong line has to be written and read through to its end first, hence the longer
    // wait.
    ASSERT_TRUE(response("after overlong", 30s));
    std::vector<std::string> typed;
    for (std::size_t i = mark; i < host->lines().size(); ++i) {
        const auto& l = host->lines()[i];
        if (l.contains("event") && l["event"] != "hermes://raw") typed.push_back(l["event"]);
    }
    // The three replies before the error are "joined", "garbage done" and "deep done", and the
    // last is "after overlong". Malformed and too deeply nested lines add no typed event; only the
    // overlong one is reported.
    EXPECT_EQ(typed,
              (std::vector<std::string>{"hermes://response-partial", "hermes://response-partial",
                                        "hermes://response-partial", "hermes://error", "hermes://response-partial"}));
    auto errors = host->events("hermes://error");
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back()["payload"],
              json::parse(R"({"message":"raw line exceeded buffer cap; dropped","source":"meshlo","type":"error"})"));
    EXPECT_EQ(chat("still here"), "");
    EXPECT_TRUE(response("echo: still here"));
}

TEST_F(AgentHost, HostileOutputReachesThePageBounded) {
    open_host(settings());
    ASSERT_EQ(start(), status("running"));
    // Payloads of one event from a mark on, so that each part of the test judges only its own
    // output.
    auto events_since = [&](std::size_t mark, const std::string& event) {
        std::vector<json> out;
        for (std::size_t i = mark; i < host->lines().size(); ++i)
            if (host->lines()[i].value("event", "") == event) out.push_back(host->lines()[i]["payload"]);
        return out;
    };

    // A 40 MiB line: one notice, and nothing of the line comes out as a line of its own.
    auto mark = host->lines().size();
    EXPECT_EQ(chat("long-line 40"), "");
    ASSERT_TRUE(response("after long line", 30s));
    // The notice is copied to the raw stream as well. A raw payload is a string, so here the key
    // order matters, while the error payload is compared as parsed JSON.
    const std::string notice =
        R"({"type":"error","source":"meshlo","message":"raw line exceeded buffer cap; dropped"})";
    EXPECT_EQ(events_since(mark, "hermes://error"),
              (std::vector<json>{json::parse(
                  R"({"message":"raw line exceeded buffer cap; dropped","source":"meshlo","type":"error"})")}));
    EXPECT_EQ(events_since(mark, "hermes://raw"),
              (std::vector<json>{notice, R"({"content":"after long line","type":"response"})"}));

    // Half of a surrogate pair has no UTF-8 form. It must reach the page as the replacement
    // character and not cost the whole line.
    EXPECT_EQ(chat(R"(say {"type":"response","content":"lone \ud800 half"})"), "");
    EXPECT_TRUE(response("lone \uFFFD half"));

    // 16 MiB of standard error: a few reports, each bounded, that account for every byte.
    mark = host->lines().size();
    EXPECT_EQ(chat("stderr-flood 16"), "");
    // The flood's closing line marks the end: once a report ends with it, the earlier reports have
    // arrived too.
    ASSERT_TRUE(find_line(
        [](const json& l) {
            return l.value("event", "") == "hermes://error" &&
                   l["payload"].value("message", "").ends_with("stderr flood done\n");
        },
        mark, 60s));
    auto reports = events_since(mark, "hermes://error");
    EXPECT_LT(reports.size(), 60u);
    const meshlo::Pattern left_out(R"(\n\[(\d+) bytes of standard error left out\]\n)");
    std::size_t accounted = 0;
    for (const auto& report : reports) {
        std::string message = report.value("message", "");
        // Bounds each report, marker text included.
        EXPECT_LE(message.size(), 8300u);
        accounted += message.size();
        // The marker is not agent output, so its own length is taken off and the number it names
        // is added. A message of 8041 bytes with a 41-byte marker for 1000 bytes accounts for
        // 9000.
        if (auto cut = left_out.search(message)) accounted += std::stoull((*cut)[1]) - (*cut)[0].size();
    }
    // The flood counts in whole blocks of 1000 bytes: 16 MiB is 16777216, which makes 16777000,
    // and the 18 bytes of the closing line bring it to 16777018.
    EXPECT_EQ(accounted, 16u * 1024 * 1024 / 1000 * 1000 + std::string("stderr flood done\n").size());
}

// Puts provider variables into the host's own environment and checks that the agent sees the
// values from the settings and the keyring, and does not see the one that has no place there.
TEST_F(AgentHost, GivesTheProviderEnvironmentAndNothingInherited) {
    env["OPENAI_BASE_URL"] = "http://inherited.invalid";
    env["HERMES_MODEL"] = "inherited-model";
    env["ANTHROPIC_API_KEY"] = "inherited-anthropic";
    own_keyring = true;
    open_host(settings({{"enabledMcpServers", {"filesystem", "github"}}}));
    host->call("set_secret", {{"name", "GITHUB_TOKEN"}, {"value", "ghp-tool-credential"}});
    stored_secrets.push_back("GITHUB_TOKEN");
    ASSERT_EQ(start(), status("running"));
    // A round trip shows that the agent is up, so its dump can be read.
    ASSERT_EQ(chat("hello"), "");
    ASSERT_TRUE(response("echo: hello"));

    auto agent = agent_env();
    std::string agent_home = (host_home.data() / "com.harlix.meshlo.v2" / "hermes").string();
    EXPECT_EQ(agent["HERMES_INFERENCE_PROVIDER"], "custom");
    EXPECT_EQ(agent["HERMES_HOME"], agent_home);
    EXPECT_EQ(agent["HARLIX_FS_ROOT"], host_home.workspace().string());
    EXPECT_EQ(agent["OPENAI_BASE_URL"], "http://127.0.0.1:9/v1");
    EXPECT_EQ(agent["OPENAI_API_KEY"], "sk-test-provider-key-0001");
    EXPECT_EQ(agent["HARLIX_LLM_API_KEY"], "sk-test-provider-key-0001");
    EXPECT_EQ(agent["HERMES_MODEL"], "test-model");
    EXPECT_EQ(agent["GITHUB_TOKEN"], "ghp-tool-credential");
    EXPECT_FALSE(agent.contains("ANTHROPIC_API_KEY"));
    std::ifstream dump(home / "agent-start.txt");
    std::string first;
    std::getline(dump, first);
    // The first dumped line is the first argument: the agent is started in its acp mode.
    EXPECT_EQ(first, "arg:acp");

    auto config = platform::read_file(fs::path(agent_home) / "config.yaml").value();
    EXPECT_NE(config.find("      - " + host_home.workspace().string() + "\n"), std::string::npos) << config;
    EXPECT_NE(config.find("    github:\n"), std::string::npos);
    // The colon after the name keeps this from matching the github entry. git was not enabled, so
    // it must not appear.
    EXPECT_EQ(config.find("    git:\n"), std::string::npos);

    // The key given to the agent is masked by value in raw copies.
    EXPECT_EQ(chat("ghp-tool-credential"), "");
    ASSERT_TRUE(response("echo: ghp-tool-credential"));
    auto raws = host->events("hermes://raw");
    EXPECT_EQ(raws.back()["payload"], R"({"content":"echo: <REDACTED>","type":"response"})");
}

TEST_F(AgentHost, MasksEscapedKeysAndErrorReportsAndTypesNoMarkedLine) {
    own_keyring = true;
    open_host(settings({{"enabledMcpServers", {"filesystem", "github"}}}));
    // Slashes and a plus sign, because these are characters that can be written in more than one
    // way.
    host->call("set_secret", {{"name", "GITHUB_TOKEN"}, {"value", "ghp/tool+cred/0001"}});
    stored_secrets.push_back("GITHUB_TOKEN");
    ASSERT_EQ(start(), status("running"));

    // A JSON writer may escape the slashes of a key.
    ASSERT_EQ(chat(R"(say {"type":"response","content":"tok ghp\/tool+cred\/0001"})"), "");
    ASSERT_TRUE(response("tok ghp/tool+cred/0001"));
    // The key stood in the line as ghp\/tool+cred\/0001, so a search for its plain spelling alone
    // would have left it in the raw copy.
    EXPECT_EQ(host->events("hermes://raw").back()["payload"], R"({"type":"response","content":"tok <REDACTED>"})");

    ASSERT_EQ(chat("warn leaked ghp/tool+cred/0001 and sk-test-provider-key-0001"), "");
    auto warning = find_line([](const json& l) {
        return l.value("event", "") == "hermes://error" && l["payload"].value("source", "") == "stderr";
    });
    ASSERT_TRUE(warning);
    // Standard error has no separate raw copy here: the report itself is masked, for the tool's
    // credential and for the provider key.
    EXPECT_EQ((*warning)["payload"]["message"], "leaked <REDACTED> and <REDACTED>\n");

    // A line that starts with a byte-order mark is not JSON: only its raw copy.
    const std::string marked = "\xEF\xBB\xBF{\"type\":\"response\",\"content\":\"marked\"}";
    ASSERT_EQ(chat("say " + marked), "");
    // An ordinary message sent after the marked line. Once its echo is here, the marked line has
    // been handled, and the absence of a typed event can be judged.
    ASSERT_EQ(chat("after the mark"), "");
    ASSERT_TRUE(response("echo: after the mark"));
    auto raws = host->events("hermes://raw");
    EXPECT_TRUE(std::any_of(raws.begin(), raws.end(), [&](const json& e) { return e["payload"] == marked; }));
    // With no time to wait this looks at the lines already collected, which is enough after the
    // echo above.
    EXPECT_FALSE(response("marked", 0ms));
}

// open_host still stores the provider key and the settings still name it. In local mode neither
// that key nor the inherited ones may reach the agent.
TEST_F(AgentHost, LocalProviderGetsNoKeyEvenWhenOneIsAround) {
    env["OPENAI_API_KEY"] = "inherited-user-key";
    env["HARLIX_LLM_API_KEY"] = "inherited-llm-key";
    open_host(settings({{"aiConnectionMode", "local_custom"}}));
    ASSERT_EQ(start(), status("running"));
    ASSERT_EQ(chat("hello"), "");
    ASSERT_TRUE(response("echo: hello"));
    auto agent = agent_env();
    EXPECT_FALSE(agent.contains("OPENAI_API_KEY"));
    EXPECT_FALSE(agent.contains("HARLIX_LLM_API_KEY"));
    EXPECT_EQ(agent["OPENAI_BASE_URL"], "http://127.0.0.1:9/v1");
}

TEST_F(AgentHost, RestartReplacesTheAgent) {
    open_host(settings());
    ASSERT_EQ(start(), status("running"));
    int first = agent_pid();
    // The number of statuses so far; those that follow belong to the restart.
    auto before = statuses().size();
    EXPECT_EQ(host->call("restart_agent")["ok"], status("running"));
    EXPECT_TRUE(gone_within(first, 2s));
    int second = agent_pid();
    EXPECT_NE(second, first);
    std::this_thread::sleep_for(300ms);  // the old run's pump has ended by now
    // A predicate that accepts nothing makes wait_for read for its full time, which brings late
    // lines into the list before it is examined.
    ASSERT_TRUE(host->wait_for([](const json&) { return false; }, 100ms) == std::nullopt);
    auto after = statuses();
    std::vector<json> restart_events(after.begin() + static_cast<std::ptrdiff_t>(before), after.end());
    // The restart does not wait for the old run's pump: when the old agent's end is seen
    // before the new start owns the status, its exit comes first; never after.
    if (!restart_events.empty() && restart_events.front() == status("stopped", "hermes exited (code=None)"))
        restart_events.erase(restart_events.begin());
    EXPECT_EQ(restart_events, (std::vector<json>{status("starting", "materializing MCP config"),
                                                 status("starting", "spawning hermes sidecar"), status("running")}));
    EXPECT_EQ(host->call("get_agent_status")["ok"], status("running"));
}

// A second start answers with the present status, announces nothing and leaves its reason in the
// log.
TEST_F(AgentHost, AStartWhileRunningIsRefused) {
    open_host(settings());
    ASSERT_EQ(start(), status("running"));
    auto before = statuses().size();
    EXPECT_EQ(start(), status("running"));
    EXPECT_EQ(statuses().size(), before);
    EXPECT_EQ(host->call("stop_agent")["ok"], nullptr);
    EXPECT_TRUE(status_event(status("stopped", "hermes exited (code=None)")));
    // Closed first, so that the log is complete when it is read.
    close_host();
    std::string log = host->stderr_text();
    EXPECT_NE(log.find("hermes start refused: child_present=true (caller will see current status)"), std::string::npos)
        << log;
    EXPECT_NE(log.find("hermes runtime resolved: source=Configured"), std::string::npos) << log;
    // The log names the variables given to the agent, in sorted order, and not their values.
    EXPECT_NE(log.find(R"(hermes spawn env keys: ["HARLIX_FS_ROOT", "HARLIX_LLM_API_KEY", "HERMES_HOME", )"
                       R"("HERMES_INFERENCE_PROVIDER", "HERMES_MODEL", "OPENAI_API_KEY", "OPENAI_BASE_URL"])"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("sk-test-provider-key-0001"), std::string::npos) << "no secret in the log";
}

// Both starts are sent before either answer is read, so they overlap in the host. Exactly one may
// go through the start-up steps.
TEST_F(AgentHost, OverlappingStartsSpawnOneAgent) {
    open_host(settings());
    for (int round = 0; round < 5; ++round) {
        auto mark = host->lines().size();
        int a = host->send("start_agent");
        int b = host->send("start_agent");
        auto answer_a = host->answer(a), answer_b = host->answer(b);
        ASSERT_TRUE(answer_a && answer_b);
        ASSERT_TRUE(status_event(status("running"), mark));
        host->wait_for([](const json&) { return false; }, 200ms);  // collect any late lines
        int materializing = 0, running = 0;
        for (std::size_t i = mark; i < host->lines().size(); ++i) {
            const auto& l = host->lines()[i];
            if (l.value("event", "") != "hermes://status") continue;
            // A comparison adds 1 or 0, so each counter ends as the number of matching events in
            // this round.
            materializing += l["payload"] == status("starting", "materializing MCP config");
            running += l["payload"] == status("running");
        }
        EXPECT_EQ(materializing, 1) << "round " << round;
        EXPECT_EQ(running, 1) << "round " << round;
        int pid = agent_pid();
        auto stop_mark = host->lines().size();
        EXPECT_EQ(host->call("stop_agent")["ok"], nullptr);
        // Each round ends with the agent stopped and its exit reported, so that the exit does not
        // fall into the next round's lines.
        EXPECT_TRUE(status_event(status("stopped", "hermes exited (code=None)"), stop_mark));
        EXPECT_TRUE(gone_within(pid, 2s));
    }
}

// The agent's own children, such as tool servers, have to end with it. The fixture starts one on
// request.
TEST_F(AgentHost, StopLeavesNoGrandchildBehind) {
    open_host(settings());
    ASSERT_EQ(start(), status("running"));
    int grandchild = start_grandchild();
    ASSERT_TRUE(test::process_alive(grandchild));
    EXPECT_EQ(host->call("stop_agent")["ok"], nullptr);
    EXPECT_TRUE(gone_within(grandchild, 2s));
}

TEST_F(AgentHost, QuittingTheProgramStopsTheAgent) {
    open_host(settings());
    ASSERT_EQ(start(), status("running"));
    int pid = agent_pid();
    // The host has to exit with code 0 and take the agent along, though no stop was asked for.
    EXPECT_EQ(close_host(), 0);
    EXPECT_TRUE(gone_within(pid, 2s));
}

// A running agent that no longer reads, and a chat message larger than its input pipe whose
// write now blocks.
class AgentHostWithABlockedWrite : public AgentHost {
protected:
    void SetUp() override {
        AgentHost::SetUp();
        open_host(settings());
        ASSERT_EQ(start(), status("running"));
        pid = agent_pid();
        // The agent confirms before it stops reading, so the next message is certain to find no
        // reader.
        ASSERT_EQ(chat("ignore-input"), "");
        ASSERT_TRUE(response("ignoring input"));
        // Sent without waiting for the answer, which cannot come while the write blocks. 1 MiB is
        // far more than the usual 64 KiB of a Linux pipe.
        blocked = host->send("send_chat_message", {{"text", std::string(1 << 20, 'x')}});
        ASSERT_TRUE(stdin_pipe_full(pid)) << "the write never filled the agent's input pipe";
    }
    int pid = -1;
    int blocked = -1;  // the id of the call whose write blocks
};

TEST_F(AgentHostWithABlockedWrite, StopWhileAWriteIsBlocked) {
    // A stop that queued behind the blocked write would not answer within these 5 s.
    auto stop = host->call("stop_agent", json::object(), 5s);
    EXPECT_EQ(stop["ok"], nullptr);
    // Killing the agent closes the reading end of the pipe, so the blocked write ends with an
    // error and its call is still answered.
    auto write = host->answer(blocked, 5s);
    ASSERT_TRUE(write);
    EXPECT_EQ((*write)["err"], "hermes stdin write: Broken pipe (os error 32)");
}

TEST_F(AgentHostWithABlockedWrite, EndOfInputEndsTheHostWhileAWriteIsBlocked) {
    // The agent is stopped first, so the write fails and answers instead of holding the exit.
    EXPECT_EQ(close_host(), 0);
    // The answer was written before the host ended and can still be read after finish.
    auto write = host->answer(blocked, 1s);
    ASSERT_TRUE(write);
    EXPECT_EQ((*write)["err"], "hermes stdin write: Broken pipe (os error 32)");
    EXPECT_TRUE(gone_within(pid, 5s));
}

TEST_F(AgentHost, AnAgentThatDiesAtOnceGivesItsExit) {
    env["FIXTURE_AGENT_EXIT"] = "7";
    open_host(settings());
    // The agent's exit and the answer to the start race each other, so either status is right
    // here. The events and the final status below are not in doubt.
    auto answered = start();
    EXPECT_TRUE(answered == status("running") || answered == status("stopped", "hermes exited (code=Some(7))"))
        << answered;
    auto error = host->event("hermes://error");
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, json::parse(R"({"message":"exiting at once\n","source":"stderr","type":"error"})"));
    ASSERT_TRUE(status_event(status("stopped", "hermes exited (code=Some(7))")));
    EXPECT_EQ(host->call("get_agent_status")["ok"], status("stopped", "hermes exited (code=Some(7))"));
    EXPECT_EQ(host->call("send_chat_message", {{"text", "x"}})["err"], "hermes is not running");
}

// One way a start can fail: what differs from the good settings, and the state and message it has
// to end in.
struct FailureCase {
    const char* name;
    json settings;
    // Whether the provider key is stored before the start.
    bool store_key;
    std::string state;
    std::string message;
};

// Without this GoogleTest prints an unknown parameter type as raw bytes in its messages.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class AgentStartFailure : public AgentHost, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AgentStartFailure, EndsInItsStateAndTheCommandSucceeds) {
    const auto& c = GetParam();
    open_host(settings(c.settings), c.store_key);
    auto answered = host->call("start_agent");
    // A failed start is not a failed command: the reason comes back in the status, under "ok".
    ASSERT_TRUE(answered.contains("ok"));
    EXPECT_EQ(answered["ok"], status(c.state, c.message));
    EXPECT_EQ(statuses().back(), status(c.state, c.message));
    EXPECT_EQ(host->call("get_agent_status")["ok"], status(c.state, c.message));
    // A start from a failure state begins again.
    auto again = host->call("start_agent")["ok"];
    EXPECT_EQ(again, status(c.state, c.message));
    // Two starts with three statuses each. A second start that was refused would have left the
    // count at three.
    EXPECT_EQ(statuses().size(), 6u);
    EXPECT_EQ(host->call("stop_agent")["ok"], nullptr);
    // The stop clears the failure and its message, though it announces nothing.
    EXPECT_EQ(host->call("get_agent_status")["ok"], status("stopped"));
    EXPECT_EQ(statuses().size(), 6u) << "a stop announces nothing";
}

// Each row breaks one thing only. The unknown_provider row differs from the default "openai" just
// in its capitals, which shows that provider names are matched by case.
INSTANTIATE_TEST_SUITE_P(
    Table, AgentStartFailure,
    ::testing::Values(
        FailureCase{"missing_key", json::object(), false, "missing_key",
                    "Drel needs an AI connection for provider openai (Settings > AI Connection)"},
        FailureCase{"unsupported",
                    {{"aiConnectionProvider", "anthropic"}},
                    true,
                    "unsupported_provider",
                    "Anthropic is not yet supported by this Harlix Agent runtime. Choose OpenAI, OpenRouter, Z.AI, or "
                    "local/custom AI."},
        FailureCase{"unknown_provider",
                    {{"aiConnectionProvider", "OpenAI"}},
                    true,
                    "unsupported_provider",
                    "Model provider OpenAI is not supported in this Meshlo build"},
        FailureCase{"no_workspace",
                    {{"workspaceRoot", nullptr}},
                    true,
                    "mcp_error",
                    "baseline MCP unavailable: filesystem (Unavailable)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AgentHost, MissingRuntimeEndsInMissingBinary) {
    open_host(settings({{"hermesPath", ""}}));
    auto runtime = host->call("get_hermes_runtime_status")["ok"];
    // The test needs a machine on which no runtime is found; a resolved path stops it here with
    // the status printed.
    ASSERT_FALSE(runtime.contains("resolvedPath")) << runtime;
    // The start must repeat the reason the runtime status gives, or the general text when it gives
    // none.
    std::string message = runtime.value(
        "lastError",
        std::string("Harlix Agent runtime is not installed. Install it or choose an existing runtime binary."));
    EXPECT_EQ(start(), status("missing_binary", message));
}

TEST_F(AgentHost, AnUnwritableAgentHomeEndsInConfigError) {
    fs::create_directories(host_home.data() / "com.harlix.meshlo.v2");
    // A plain file under the folder's name makes creating the folder fail for any user, root
    // included, which permission bits would not.
    std::ofstream(host_home.data() / "com.harlix.meshlo.v2" / "hermes") << "a file where the folder belongs";
    open_host(settings());
    EXPECT_EQ(start(), status("config_error", "write hermes config: create hermes config dir"));
}

TEST_F(AgentHost, AutoStartsOnlyAfterSetup) {
    {
        // A first host without start-up tasks saves the settings and the key and ends. The second
        // one then finds a finished setup when it starts.
        test::HostProcess setup({}, env);
        setup.call("update_settings", {{"next", settings({{"onboarded", true}})}});
        setup.call("set_secret", {{"name", key_name}, {"value", "sk-test-provider-key-0001"}});
        stored_secrets.push_back(key_name);
        // The key was stored by another process, so open_host did not set this; close_host has to
        // delete it through the second host.
        cleanup_secrets = true;
        EXPECT_EQ(setup.finish(), 0);
    }
    host = std::make_unique<test::HostProcess>(startup_args, env);
    // 1.5 s stays under the 2 s wait, so a status seen here would mean a start that came too
    // early.
    auto first = host->event("hermes://status", 1500ms);
    EXPECT_FALSE(first) << "nothing before the 2 s wait";
    ASSERT_TRUE(status_event(status("running")));
    EXPECT_EQ(statuses(), (std::vector<json>{status("starting", "materializing MCP config"),
                                             status("starting", "spawning hermes sidecar"), status("running")}));
    // The task logs after the start has answered; the host does not wait for it at exit.
    for (int i = 0; i < 100 && host->stderr_text().find("auto-started hermes: state=Running") == std::string::npos; ++i)
        std::this_thread::sleep_for(50ms);
    host->call("stop_agent");
    close_host();
    EXPECT_NE(host->stderr_text().find("auto-started hermes: state=Running"), std::string::npos) << host->stderr_text();
}

// The program quits within the auto-start's wait while a call still runs: the auto-start
// that comes after the quit starts nothing.
TEST_F(AgentHost, NoAutoStartAfterTheQuit) {
    {
        test::HostProcess setup({}, env);
        setup.call("update_settings", {{"next", settings({{"onboarded", true}})}});
        setup.call("set_secret", {{"name", key_name}, {"value", "sk-test-provider-key-0001"}});
        stored_secrets.push_back(key_name);
        EXPECT_EQ(setup.finish(), 0);
    }
    const fs::path slow = home / "slow-runtime";  // each of its two version probes takes 2 s
    std::ofstream(slow) << "#!/bin/sh\nsleep 2\n";
    fs::permissions(slow, fs::perms::owner_all);
    host = std::make_unique<test::HostProcess>(startup_args, env);
    // Not awaited: the two probes take about 4 s together and keep the host busy past the 2 s at
    // which the auto-start comes due.
    host->send("validate_hermes_binary_path", {{"path", slow.string()}});
    EXPECT_EQ(host->finish(), 0);
    EXPECT_FALSE(fs::exists(home / "agent-start.txt")) << "an agent was started after the quit";
    // The log line shows that the auto-start did come due and ended as stopped, so the missing
    // dump is not just a matter of too little time.
    EXPECT_NE(host->stderr_text().find("auto-started hermes: state=Stopped"), std::string::npos) << host->stderr_text();
    host = std::make_unique<test::HostProcess>(std::vector<std::string>{}, env);  // removes the key at the end
    // Set only now, since the host before this one was ended by finish and deleted nothing.
    cleanup_secrets = true;
}

TEST_F(AgentHost, NoAutoStartBeforeSetup) {
    host = std::make_unique<test::HostProcess>(startup_args, env);
    host->call("update_settings", {{"next", settings({{"onboarded", false}})}});
    // 3.5 s is well past the 2 s wait, so an auto-start would have been seen.
    EXPECT_FALSE(host->event("hermes://status", 3500ms));
    host->finish();
    EXPECT_EQ(host->stderr_text().find("auto-started hermes"), std::string::npos);
}

// A program in the agent's place that only leaves a mark when it runs.
void write_decoy(const fs::path& at, const fs::path& mark) {
    // The mark's path stands in single quotes in the script, so it must not hold one itself.
    std::ofstream(at) << "#!/bin/sh\necho ran > '" << mark.string() << "'\n";
    fs::permissions(at, fs::perms::owner_all);
}

// Covers two ways of finding a runtime, beside the executable and by a bare name. Each has a decoy
// within reach that leaves a file if it is started.
TEST_F(AgentHost, SpawnsTheRuntimeThatWasValidatedNotAnotherOfTheSameName) {
    const fs::path mark = home / "decoy-ran";
    // Also closes the host, so the second half begins with a new one.
    auto expect_only_the_fixture_runs = [&] {
        ASSERT_EQ(start(), status("running"));
        EXPECT_EQ(chat("hello"), "");
        EXPECT_TRUE(response("echo: hello"));
        EXPECT_FALSE(fs::exists(mark)) << "the program started is not the one validated";
        EXPECT_EQ(host->call("stop_agent")["ok"], nullptr);
        close_host();
    };

    // Beside the executable: the first sidecar name is the valid runtime, a later one is not.
    fs::path app_dir = home / "app";
    fs::create_directories(app_dir);
    // The host is copied because the search looks beside its own executable; in the build folder
    // the test could not place files of its own.
    fs::copy_file(MESHLO_HOST_BINARY, app_dir / "meshlo-host");
    fs::copy_file(fixture_agent, app_dir / "hermes-x86_64-unknown-linux-gnu");
    write_decoy(app_dir / "hermes", mark);
    host = std::make_unique<test::HostProcess>(std::vector<std::string>{}, env, (app_dir / "meshlo-host").string());
    // An empty path means that no runtime is configured, so the search beside the executable
    // decides.
    ASSERT_TRUE(host->call("update_settings", {{"next", settings({{"hermesPath", ""}})}}).contains("ok"));
    ASSERT_TRUE(host->call("set_secret", {{"name", key_name}, {"value", "sk-test-provider-key-0001"}}).contains("ok"));
    stored_secrets.push_back(key_name);
    cleanup_secrets = true;
    EXPECT_EQ(host->call("get_hermes_runtime_status")["ok"].value("resolvedPath", ""),
              (app_dir / "hermes-x86_64-unknown-linux-gnu").string());
    expect_only_the_fixture_runs();

    // A bare configured name is the file in the current folder that validation ran, not
    // one of the same name on PATH.
    fs::path folder = home / "cwd";
    fs::create_directories(folder);
    fs::copy_file(fixture_agent, folder / "hermes");
    write_decoy(host_home.bin() / "hermes", mark);
    fs::path previous = fs::current_path();
    // The host inherits the current folder when it is started. The folder is changed only around
    // that and put back at once, since it belongs to the whole test process.
    fs::current_path(folder);
    open_host(settings({{"hermesPath", "hermes"}}));
    fs::current_path(previous);
    expect_only_the_fixture_runs();
}

TEST_F(AgentHost, AStopDuringAStartWins) {
    // Each version probe takes 400 ms, and the three pauses below are shorter, so the stop arrives
    // while the start is still validating.
    env["FIXTURE_AGENT_PROBE_DELAY_MS"] = "400";
    open_host(settings());
    for (auto pause : {0ms, 150ms, 300ms}) {
        auto mark = host->lines().size();
        int starting = host->send("start_agent");
        // Waiting for this status makes sure that the start is under way before the pause begins.
        ASSERT_TRUE(status_event(status("starting", "spawning hermes sidecar"), mark));
        std::this_thread::sleep_for(pause);  // the start is probing the runtime meanwhile
        EXPECT_EQ(host->call("stop_agent")["ok"], nullptr);
        auto answered = host->answer(starting);
        ASSERT_TRUE(answered);
        EXPECT_EQ((*answered)["ok"], status("stopped")) << "after " << pause.count() << " ms";

        host->wait_for([](const json&) { return false; }, 300ms);  // collect any late lines
        std::vector<json> seen;
        for (std::size_t i = mark; i < host->lines().size(); ++i)
            if (host->lines()[i].value("event", "") == "hermes://status") seen.push_back(host->lines()[i]["payload"]);
        // A stop that cuts a start short is announced once, and "running" does not appear.
        EXPECT_EQ(seen, (std::vector<json>{status("starting", "materializing MCP config"),
                                           status("starting", "spawning hermes sidecar"), status("stopped")}));
        EXPECT_EQ(host->call("get_agent_status")["ok"], status("stopped"));
        EXPECT_EQ(chat("x"), "hermes is not running");
        // The agent writes this file when it starts, so its absence shows that none was spawned,
        // not even for a moment.
        EXPECT_FALSE(fs::exists(home / "agent-start.txt")) << "an agent was started after the stop";
    }
    // The start is not left half done: the next one runs the agent.
    EXPECT_EQ(start(), status("running"));
}

// A process's arguments. A child is handed back to its parent while its program is still
// being loaded, and for that moment its arguments read empty: they are read again until
// they are there or the process is gone.
std::string arguments_of(pid_t pid) {
    for (auto end = std::chrono::steady_clock::now() + 2s;; std::this_thread::sleep_for(1ms)) {
        std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
        std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        // After 2 s the arguments are returned as they are, possibly empty, and the process then
        // matches neither kind of child.
        if (!args.empty() || !test::process_alive(pid) || std::chrono::steady_clock::now() > end) return args;
    }
}

// The pids of the host's live children that run the agent protocol (not the version probes).
std::vector<pid_t> agent_children(pid_t host_pid) {
    std::vector<pid_t> out;
    for (const auto& process : test::running_processes()) {
        // A zombie has ended and only waits to be collected, so it does not count as running.
        if (process.parent != host_pid || process.state == 'Z') continue;
        // Arguments are separated by NUL bytes, so this finds one that begins with acp. The length
        // is given because the literal starts with a NUL: without it the string would be empty and
        // match every process.
        if (arguments_of(process.pid).find(std::string("\0acp", 4)) != std::string::npos) out.push_back(process.pid);
    }
    return out;
}

// Looks at the host's children and not at one pid, because the test does not know whether an agent
// was spawned, or under which pid.
bool no_agent_within(pid_t host_pid, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!agent_children(host_pid).empty()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// How long validation takes decides where the stop meets the start, so the same test runs with
// both speeds.
struct BackToBack {
    const char* name;
    const char* probe_delay_ms;  // how long the runtime takes to answer its version probe
    int trials;
};

void PrintTo(const BackToBack& c, std::ostream* os) { *os << c.name; }

class AgentStartThenStop : public AgentHost, public ::testing::WithParamInterface<BackToBack> {};

// Whichever of the two bodies runs first, the stop sent second wins: nothing runs after it.
TEST_P(AgentStartThenStop, TheStopWinsEveryTime) {
    env["FIXTURE_AGENT_PROBE_DELAY_MS"] = GetParam().probe_delay_ms;
    open_host(settings());
    for (int trial = 0; trial < GetParam().trials; ++trial) {
        // Both are sent without waiting, so the host may work on them at the same time. What
        // counts is the order in which they were sent.
        int start_id = host->send("start_agent");
        int stop_id = host->send("stop_agent");
        auto started = host->answer(start_id), stopped = host->answer(stop_id);
        ASSERT_TRUE(started && stopped) << "trial " << trial;
        ASSERT_EQ((*stopped)["ok"], nullptr);
        ASSERT_TRUE(no_agent_within(host->pid(), 2s)) << "an agent runs after the stop, trial " << trial;
        // Only the state is compared: the message depends on whether an agent had been spawned and
        // killed by then.
        ASSERT_EQ(host->call("get_agent_status")["ok"]["state"], "stopped") << "trial " << trial;
    }
    host->wait_for([](const json&) { return false; }, 300ms);  // collect any late lines
    auto seen = statuses();
    // When every stop got in before its start had announced anything there may be no status at
    // all.
    if (!seen.empty()) {
        EXPECT_EQ(seen.back()["state"], "stopped");
    }
    EXPECT_EQ(chat("x"), "hermes is not running");
}

// The quick case is repeated 200 times because its window is narrow. The slow one takes up to 2 s
// per probe and makes do with 4 trials.
INSTANTIATE_TEST_SUITE_P(Table, AgentStartThenStop,
                         ::testing::Values(BackToBack{"quick_validation", "0", 200},
                                           BackToBack{"slow_validation", "2000", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// The pids of the host's live children that answer a version probe.
std::vector<pid_t> version_probes(pid_t host_pid) {
    std::vector<pid_t> out;
    for (const auto& process : test::running_processes())
        if (process.parent == host_pid && process.state != 'Z' &&
            arguments_of(process.pid).find(std::string("\0--version", 10)) != std::string::npos)
            out.push_back(process.pid);
    return out;
}

// The runtime's version probe hangs: a stop ends the probe, and the start answers at once.
TEST_F(AgentHost, AStopEndsTheHangingProbeOfAStart) {
    // Two minutes, longer than all the waits of this test together, so a probe that ends was ended
    // by the stop.
    env["FIXTURE_AGENT_PROBE_DELAY_MS"] = "120000";
    open_host(settings());
    int starting = host->send("start_agent");
    std::vector<pid_t> probes;
    // Polls for up to 10 s until the probe shows up as a child of the host; a stop sent earlier
    // would not meet a running probe.
    for (auto end = std::chrono::steady_clock::now() + 10s;
         (probes = version_probes(host->pid())).empty() && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(probes.size(), 1u) << "the start never probed the runtime";
    EXPECT_EQ(host->call("stop_agent")["ok"], nullptr);
    // 3 s against a probe of 120 s: an answer in time shows that the start did not sit the probe
    // out.
    auto answered = host->answer(starting, 3s);
    ASSERT_TRUE(answered) << "the start still waits for its probe";
    EXPECT_EQ((*answered)["ok"], status("stopped"));
    EXPECT_TRUE(gone_within(probes[0], 2s)) << "the probe outlived the stop";
    EXPECT_TRUE(version_probes(host->pid()).empty()) << "the start went on probing after the stop";
}

// The other way round a stop that was sent first leaves the start that follows it alone.
TEST_F(AgentHost, AStopSentBeforeAStartLeavesItRunning) {
    open_host(settings());
    // The order of two calls sent together could go wrong only now and then, so it is tried 20
    // times.
    for (int trial = 0; trial < 20; ++trial) {
        int stop_id = host->send("stop_agent");
        int start_id = host->send("start_agent");
        auto stopped = host->answer(stop_id), started = host->answer(start_id);
        ASSERT_TRUE(started && stopped) << "trial " << trial;
        EXPECT_EQ((*started)["ok"], status("running")) << "trial " << trial;
        ASSERT_EQ(host->call("get_agent_status")["ok"], status("running")) << "trial " << trial;
        // Asks the process table as well as the status, so a second agent or one that died
        // unnoticed would show.
        ASSERT_EQ(agent_children(host->pid()).size(), 1u) << "trial " << trial;
        // Stops the agent so that the next trial again begins with nothing running.
        EXPECT_EQ(host->call("stop_agent")["ok"], nullptr);
        ASSERT_TRUE(no_agent_within(host->pid(), 2s)) << "trial " << trial;
    }
}

// Here the agent ends by its own exit, with no stop from the host, and the child it started has to
// be cleaned up all the same.
TEST_F(AgentHost, AnAgentThatExitsByItselfLeavesNoGrandchildBehind) {
    open_host(settings());
    ASSERT_EQ(start(), status("running"));
    int grandchild = start_grandchild();
    ASSERT_TRUE(test::process_alive(grandchild));

    EXPECT_EQ(chat("exit 0"), "");
    EXPECT_TRUE(status_event(status("stopped", "hermes exited (code=Some(0))")));
    bool gone = gone_within(grandchild, 2s);
    // Ends a leftover child before the check reports it, so that a failing run leaves no process
    // on the machine.
    if (!gone) ::kill(grandchild, SIGKILL);
    EXPECT_TRUE(gone) << "the tool server outlived the agent that started it";
}
