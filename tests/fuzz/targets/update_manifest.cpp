// The update manifest the maker's API serves.
#include "check.hpp"
#include "updater/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto release = meshlo::updater::read_manifest(meshlo::fuzz::text_of(data, size));
    if (release) meshlo::fuzz::require(!release->url.empty(), "a release names its installer");
    return 0;
}
