// The address reader: what it reads, written out and read again, gives the same address.
#include "project_sync/url.hpp"
#include "check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using meshlo::project_sync::parse_url;
    auto url = parse_url(meshlo::fuzz::text_of(data, size));
    if (!url) return 0;
    const std::string written = url->fetch_address();
    auto again = parse_url(written);
    meshlo::fuzz::require(again.has_value(), "an address the reader wrote reads again");
    meshlo::fuzz::require(again->fetch_address() == written, "an address the reader wrote reads as itself");
    return 0;
}
