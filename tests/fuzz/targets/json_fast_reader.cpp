// The fast reader: what it accepts, rewritten with sorted keys, is JSON the strict reader
// takes, and the fast reader takes it again.
#include "base/json_fast_reader.hpp"
#include "base/json.hpp"
#include "check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static meshlo::json::FastReader reader(64);
    if (!reader.read(meshlo::fuzz::text_of(data, size))) return 0;
    std::string rewritten;
    reader.write_sorted(rewritten);
    meshlo::fuzz::require(meshlo::json::parse_document(rewritten).has_value(), "a rewritten text is JSON");
    meshlo::fuzz::require(reader.read(rewritten), "a rewritten text reads again");
    return 0;
}
