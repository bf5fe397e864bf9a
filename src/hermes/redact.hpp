#pragma once
// The masked copy of an agent output line.
#include <string>
#include <string_view>
#include <vector>

namespace meshlo::hermes {

// One left-to-right pass: `"api_key"`/`"apiKey"` string members, "bearer " tokens, JWTs
// and "sk-" keys are replaced.
std::string redact_agent_line(std::string_view line);

// Secret values shorter than this are not masked by value (too likely to hit ordinary text).
inline constexpr std::size_t min_masked_secret_length = 8;

// The pass above, then every occurrence of each given secret value (of at least
// `min_masked_secret_length` bytes) replaced by "<REDACTED>".
std::string redact_agent_line(std::string_view line, const std::vector<std::string>& secrets);

}  // namespace meshlo::hermes
