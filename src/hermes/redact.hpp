#pragma once
// The masked copy of an agent output line.
#include <string>
#include <string_view>
#include <vector>

namespace meshlo::hermes {

// One left-to-right pass: `"api_key"`/`"apiKey"` string members, "bearer " tokens, JWTs
// and "sk-" keys are replaced. The second form writes into `out`, reusing its buffer.
std::string redact_agent_line(std::string_view line);
void redact_agent_line(std::string_view line, std::string& out);

// Secret values shorter than this are not masked by value (too likely to hit ordinary text).
inline constexpr std::size_t min_masked_secret_length = 8;

// The values this program gave the agent (of at least `min_masked_secret_length` bytes),
// in every form its output can carry them: as they are, and escaped as inside a JSON string
// (with a slash as it is or as "\/").
class SecretMask {
public:
    explicit SecretMask(const std::vector<std::string>& secrets);
    // Every occurrence of a form becomes "<REDACTED>".
    void apply(std::string& text) const;

private:
    std::vector<std::string> forms_;  // longest first, so no form leaves part of a longer one
};

// The pass above, then the mask.
void redact_agent_line(std::string_view line, const SecretMask& mask, std::string& out);
std::string redact_agent_line(std::string_view line, const std::vector<std::string>& secrets);

}  // namespace meshlo::hermes
