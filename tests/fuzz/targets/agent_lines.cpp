// The agent's output, cut into lines and turned into events with secrets masked: every
// payload is JSON, and the raw copy of a line never shows a secret it was given.
#include "hermes/agent_lines.hpp"
#include "base/json.hpp"
#include "check.hpp"
#include "support/null_app.hpp"

namespace {

const std::vector<std::string> secrets = {"sk-fuzz-0123456789abcdef", "tok/with/slashes-0123456789"};

class CheckingApp final : public meshlo::test::NullApp {
public:
    void emit(const std::string& event, const std::string& payload) override {
        auto doc = meshlo::json::parse_document(payload);
        meshlo::fuzz::require(doc.has_value(), "every payload is JSON");
        if (event != "hermes://raw") return;
        meshlo::fuzz::require(doc->value.is_string(), "a raw line is a string");
        const auto& line = doc->value.get_ref<const std::string&>();
        for (const auto& secret : secrets)
            meshlo::fuzz::require(line.find(secret) == std::string::npos, "no secret in a raw line");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CheckingApp app;
    meshlo::hermes::AgentLineHandler handler(app, secrets);
    meshlo::hermes::PendingOutput pending;
    meshlo::hermes::for_each_agent_output_line(pending, meshlo::fuzz::text_of(data, size),
                                               [&](std::string_view line) { handler.handle(line); });
    return 0;
}
