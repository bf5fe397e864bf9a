// Semantic versions and RFC 3339 dates: a version compares equal to itself and its order
// against another is the reverse of the other's against it.
#include "check.hpp"
#include "updater/rfc3339.hpp"
#include "updater/semver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meshlo::updater;
    std::string_view text = meshlo::fuzz::text_of(data, size);
    (void)is_rfc3339(text);
    auto version = parse_semver(text);
    if (!version) return 0;
    static const SemVer other = *parse_semver("2.0.0-rc.1");
    meshlo::fuzz::require(compare(*version, *version) == 0, "a version equals itself");
    meshlo::fuzz::require(compare(*version, other) == (0 <=> compare(other, *version)), "the order is antisymmetric");
    return 0;
}
