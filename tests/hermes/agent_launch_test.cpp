// The agent's launch as a start works it out from what it has read: which refusal wins,
// and the command, environment and secrets the agent is given.
#include <gtest/gtest.h>

#include "hermes/agent_launch.hpp"
#include "hermes/provider_env.hpp"

namespace meshlo::hermes {
namespace {

using Env = std::vector<std::pair<std::string, std::string>>;
using Severity = StartRefusal::Severity;

// A launch that succeeds as it stands when the key is usable: root set, no baseline failures, no
// tool secrets. Each test then spoils or adds just the part it is about. The key is a parameter
// because absent, blank and padded keys are all tried.
LaunchInputs openai_inputs(std::optional<std::string> key) {
    return {.connection = {.provider = "openai",
                           .model = "gpt-test",
                           .baseUrl = "https://llm.example/v1",
                           .secretName = std::nullopt},
            .provider_key = std::move(key),
            .agent_home = "/home/u/agent",
            .workspace_root = "/home/u/work",
            .baseline_failures = {},
            .mcp_secrets = {}};
}

// Startable by default. Passing `wsl` changes only the source and leaves `wslDistro` unset, which
// is enough to make the launch fail later, when the command is built.
runtime::HermesRuntimeStatus found_runtime(runtime::RuntimePathSource source = runtime::RuntimePathSource::configured) {
    runtime::HermesRuntimeStatus status;
    status.installed = true;
    status.missing = false;
    status.pathSource = source;
    status.resolvedPath = "/opt/agent/hermes";
    status.canStart = true;
    return status;
}

// Runs the two preparation steps in order and stops at the first refusal. Key and workspace
// problems surface in `prepare_environment`, so the runtime is not even looked at until they are
// settled; this is what gives the table its precedence.
Prepared<AgentLaunch> launch_of(const LaunchInputs& inputs, const runtime::HermesRuntimeStatus& runtime) {
    auto environment = prepare_environment(inputs);
    if (!environment) return std::unexpected(environment.error());
    return prepare_launch(runtime, std::move(*environment));
}

// One row of the table: what a start has read, and the refusal expected from it. `name` also
// becomes the test's name, so it has to be unique and limited to letters and digits.
struct RefusalCase {
    const char* name;
    LaunchInputs inputs;
    runtime::HermesRuntimeStatus runtime;
    AgentState state;
    std::string message;
    Severity severity;
};

// Found by GoogleTest through argument-dependent lookup; without it a failing case would be
// printed as raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class LaunchRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(LaunchRefusal, EndsInTheStateOfTheFirstProblem) {
    const auto& c = GetParam();
    auto launch = launch_of(c.inputs, c.runtime);
    // The streamed text is evaluated only if the assertion fails, that is, when a launch does
    // exist, so the dereference never meets an error.
    ASSERT_FALSE(launch) << "a launch of " << launch->command.program;
    EXPECT_EQ(launch.error().state, c.state);
    EXPECT_EQ(launch.error().message, c.message);
    EXPECT_EQ(launch.error().severity, c.severity);
    // The log line may say more than the message, so only containment is checked.
    EXPECT_NE(launch.error().log_line.find(c.message), std::string::npos) << launch.error().log_line;
}

// Clears the root and adds the failure that goes with it. The failure is what causes the refusal:
// with no root but an empty failure list, as in the local provider test, the launch goes ahead.
LaunchInputs without_workspace(LaunchInputs inputs) {
    inputs.workspace_root.reset();
    // The expected message is built from the name and status, "filesystem (Unavailable)"; the
    // detail text does not appear in it.
    inputs.baseline_failures = {{"filesystem", McpReadinessStatus::unavailable, {"workspace folder not approved"}}};
    return inputs;
}

// Everything but `lastError` keeps its default. When a reason is given it replaces the generic
// "not installed" message, and the state stays `missing_binary`.
runtime::HermesRuntimeStatus not_found(std::optional<std::string> last_error = std::nullopt) {
    runtime::HermesRuntimeStatus status;
    status.lastError = std::move(last_error);
    return status;
}

// Differs from a good runtime in `canStart` alone, so it is told apart from one that was not found
// by its message, not by its state.
runtime::HermesRuntimeStatus not_valid() {
    auto status = found_runtime();
    status.canStart = false;
    return status;
}

const std::string missing_key = "Drel needs an AI connection for provider openai (Settings > AI Connection)";

// The first row has all three problems and reports the key; the third has a key but no workspace
// or runtime, and reports the workspace. The remaining rows have one problem each. Only the WSL
// row expects `error`, since there a runtime was found and building its command failed.
INSTANTIATE_TEST_SUITE_P(
    Table, LaunchRefusal,
    ::testing::Values(
        RefusalCase{"MissingKeyBeforeWorkspaceAndRuntime", without_workspace(openai_inputs(std::nullopt)), not_found(),
                    AgentState::missing_key, missing_key, Severity::warn},
        RefusalCase{"BlankKeyIsNoKey", openai_inputs(" \n"), found_runtime(), AgentState::missing_key, missing_key,
                    Severity::warn},
        RefusalCase{"NoWorkspaceBeforeRuntime", without_workspace(openai_inputs("sk-1")), not_found(),
                    AgentState::mcp_error, "baseline MCP unavailable: filesystem (Unavailable)", Severity::warn},
        RefusalCase{"RuntimeNotFound", openai_inputs("sk-1"), not_found(), AgentState::missing_binary,
                    "Harlix Agent runtime is not installed. Install it or choose an existing runtime binary.",
                    Severity::warn},
        RefusalCase{"RuntimeNotFoundWithItsReason", openai_inputs("sk-1"), not_found("path does not exist: /x"),
                    AgentState::missing_binary, "path does not exist: /x", Severity::warn},
        RefusalCase{"RuntimeNotValid", openai_inputs("sk-1"), not_valid(), AgentState::missing_binary,
                    "Harlix Agent runtime is not valid.", Severity::warn},
        RefusalCase{"WslRuntimeWithoutDistro", openai_inputs("sk-1"), found_runtime(runtime::RuntimePathSource::wsl),
                    AgentState::missing_binary,
                    "Harlix Agent runtime launch spec failed: WSL Hermes runtime is missing a distro name",
                    Severity::error}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Launch, GivesTheAgentItsProviderAndToolSecretsAndHidesThemInItsOutput) {
    // The padding must be gone by the time the key reaches the environment and the secrets: "
    // sk-1 " becomes "sk-1".
    auto inputs = openai_inputs("  sk-1 ");
    inputs.mcp_secrets = {{"GITHUB_TOKEN", "gh-1"}};
    auto runtime = found_runtime();
    runtime.resolvedPath = "bin/hermes";  // relative: never looked up on PATH
    auto launch = launch_of(inputs, runtime);
    ASSERT_TRUE(launch) << launch.error().message;
    EXPECT_EQ(launch->command.program, "./bin/hermes");
    EXPECT_EQ(launch->command.args, std::vector<std::string>{"acp"});
    // Compared as a whole vector, so an extra variable or a change in the order by name fails too.
    // The one key appears under two names, and the tool secret is merged in among the rest.
    EXPECT_EQ(launch->command.env_added, (Env{{"GITHUB_TOKEN", "gh-1"},
                                              {"HARLIX_FS_ROOT", "/home/u/work"},
                                              {"HARLIX_LLM_API_KEY", "sk-1"},
                                              {"HERMES_HOME", "/home/u/agent"},
                                              {"HERMES_INFERENCE_PROVIDER", "custom"},
                                              {"HERMES_MODEL", "gpt-test"},
                                              {"OPENAI_API_KEY", "sk-1"},
                                              {"OPENAI_BASE_URL", "https://llm.example/v1"}}));
    EXPECT_EQ(launch->command.env_removed, provider_variables()) << "an inherited key must not reach the agent";
    // The key is listed once although two variables carry it.
    EXPECT_EQ(launch->secrets, (std::vector<std::string>{"gh-1", "sk-1"}));
}

// Leaves out everything optional: key, model, workspace and tool secrets.
TEST(Launch, ALocalProviderNeedsNoKeyAndAWslRuntimeGetsTheNamesAcross) {
    LaunchInputs inputs{.connection = {.provider = "local",
                                       .model = "",
                                       .baseUrl = "http://127.0.0.1:11434/v1",
                                       .secretName = std::nullopt},
                        .provider_key = std::nullopt,
                        .agent_home = "/h",
                        .workspace_root = std::nullopt,
                        .baseline_failures = {},
                        .mcp_secrets = {}};
    auto runtime = found_runtime(runtime::RuntimePathSource::wsl);
    runtime.wslDistro = "Debian";
    auto launch = launch_of(inputs, runtime);
    ASSERT_TRUE(launch) << launch.error().message;
    // WSLENV lists the variables that Windows passes into WSL, and `/u` limits each to that
    // direction. Only three names appear because the empty model and the absent root and key add
    // no variables. `back()` works because WSLENV sorts after the other names.
    EXPECT_EQ(
        launch->command.env_added.back(),
        (std::pair<std::string, std::string>{"WSLENV", "HERMES_HOME/u:HERMES_INFERENCE_PROVIDER/u:OPENAI_BASE_URL/u"}));
    EXPECT_TRUE(launch->secrets.empty());
}

}  // namespace
}  // namespace meshlo::hermes
