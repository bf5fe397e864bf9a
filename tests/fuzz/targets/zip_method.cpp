// One compression method's decoder (FUZZ_METHOD, the zip method number) over raw bytes cut
// into pieces of a size the first byte chooses, its content bounded by the stated size.
#include <algorithm>

#include "base/zip_methods.hpp"
#include "check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] * 17u;
    std::string_view raw = meshlo::fuzz::text_of(data + 1, size - 1);
    const std::uint64_t stated_size = 1 << 20;
    std::uint64_t produced = 0;
    auto decoded = meshlo::zip::method_decoder(FUZZ_METHOD)(
        [&]() -> meshlo::Result<std::string_view> {
            std::string_view next = raw.substr(0, std::min(piece, raw.size()));
            raw.remove_prefix(next.size());
            return next;
        },
        stated_size,
        [&](std::string_view out) -> meshlo::Result<> {
            meshlo::fuzz::require(out.size() <= meshlo::zip::content_piece_size, "pieces within their bound");
            produced += out.size();
            if (produced > stated_size) return meshlo::fail("larger than stated");
            return {};
        });
    (void)decoded;
    return 0;
}
