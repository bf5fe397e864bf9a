// The agent project's release feed record and the choice of its Linux asset.
#include "check.hpp"
#include "runtime/release.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meshlo::runtime;
    auto release = meshlo::json::decode_text<GithubRelease>(meshlo::fuzz::text_of(data, size));
    if (!release) return 0;
    auto latest = select_linux_asset(std::move(*release));
    if (latest.installable)
        meshlo::fuzz::require(latest.install_asset_url.has_value(), "an installable asset has an address");
    return 0;
}
