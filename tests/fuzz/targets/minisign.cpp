// Minisign keys and signatures: the input is read as a key, and as a signature over a fixed
// message under the key the update tests sign with.
#include "updater/minisign.hpp"
#include "check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meshlo::updater;
    std::string_view text = meshlo::fuzz::text_of(data, size);
    (void)parse_public_key(text);
    static const PublicKey key = [] {
        PublicKey k;
        for (std::size_t i = 0; i < k.key.size(); ++i) k.key[i] = static_cast<std::uint8_t>(i * 7);
        return k;
    }();
    (void)verify_signature(key, text, "the signed message");
    return 0;
}
