// The directory walk and the reader over it: any bytes are opened as an archive, and every
// entry that opens is read to its end within a bound.
#include "base/zip.hpp"
#include "check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto archive = meshlo::zip::Archive::open(meshlo::fuzz::text_of(data, size), 1000);
    if (!archive) return 0;
    for (std::size_t i = 0; i < archive->entry_count(); ++i) {
        auto entry = archive->entry(i);
        if (!entry) continue;
        std::uint64_t streamed = 0;
        auto read = archive->stream(i, 1 << 20, [&](std::string_view piece) -> meshlo::Result<> {
            streamed += piece.size();
            return {};
        });
        if (read) meshlo::fuzz::require(*read == entry->size && streamed == entry->size, "an entry read whole");
    }
    return 0;
}
