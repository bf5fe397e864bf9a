// The JSON kit's strict reader: what it accepts, written compactly, reads back as the same value.
#include "base/json.hpp"
#include "check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto doc = meshlo::json::parse_document(meshlo::fuzz::text_of(data, size));
    if (!doc) return 0;
    auto again = meshlo::json::parse_document(doc->value.dump());
    meshlo::fuzz::require(again.has_value(), "a written value reads again");
    meshlo::fuzz::require(again->value == doc->value, "a written value reads as itself");
    return 0;
}
