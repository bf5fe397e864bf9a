/*
 * Checks the parsing of public keys and the verification of signatures, with keys and signature
 * files made on the spot by MinisignKey. The helper verify turns a result into text, either ok or
 * the error message, so accepted and refused inputs are compared in the same way.
 */
#include <gtest/gtest.h>

#include "minisign_signer.hpp"
#include "updater/minisign.hpp"

using meshlo::test::base64;
using meshlo::test::MinisignKey;
using namespace meshlo::updater;

namespace {

// The literal is split because the hex escape would otherwise take in the E that follows.
const std::string message =
    "\x7f"
    "ELF the new release";

PublicKey key_of(const MinisignKey& k) {
    auto key = parse_public_key(k.public_key_setting());
    EXPECT_TRUE(key) << key.error().message();
    return *key;
}

std::string verify(const PublicKey& key, const std::string& signature_b64, const std::string& bytes = message) {
    auto r = verify_signature(key, signature_b64, bytes);
    return r ? "ok" : r.error().message();
}

// The signature file with line `index` replaced.
std::string with_line(std::string file, std::size_t index, const std::string& line) {
    // Lines count from 0, so index 2 starts after the second newline. The newline that ends the
    // line is kept.
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) start = file.find('\n', start) + 1;
    return file.replace(start, file.find('\n', start) - start, line);
}

}  // namespace

TEST(Minisign, AcceptsBothSignatureForms) {
    MinisignKey k;
    EXPECT_EQ(verify(key_of(k), k.signature(message, MinisignKey::Form::prehashed)), "ok");
    EXPECT_EQ(verify(key_of(k), k.signature(message, MinisignKey::Form::legacy)), "ok");
}

TEST(Minisign, RefusesWhatDoesNotVerify) {
    MinisignKey k, other;
    PublicKey key = key_of(k);
    PublicKey same_id_other_key = key_of(other);
    // With equal ids the comparison of key ids finds no difference, so the refusal has to come
    // from the signature itself.
    same_id_other_key.key_id = key.key_id;
    std::string file = k.signature_file(message);

    // The changed trusted comment leaves the message and its signature intact, so only the global
    // signature can reveal it. The 74 letters Q have the right length, 2 + 8 + 64, which leaves
    // the algorithm QQ as the reason for the refusal.
    struct Case {
        const char* name;
        PublicKey key;
        std::string signature;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"changed bytes", key, k.signature(message), message + "!", "The signature verification failed"},
        {"another key", key, other.signature(message), message,
         "The signature was created with a different key than the one provided"},
        {"another key under the same id", same_id_other_key, k.signature(message), message,
         "The signature verification failed"},
        {"changed trusted comment", key,
         base64(with_line(file, 2, "trusted comment: timestamp:1765000000\tfile:other")), message,
         "The signature verification failed"},
        {"not base64", key, "not*base64", message, "The update signature is not a valid minisign signature"},
        {"missing lines", key, base64("untrusted comment: x\n"), message,
         "The update signature is not a valid minisign signature"},
        {"unknown algorithm", key, base64(with_line(file, 1, base64(std::string(74, 'Q')))), message,
         "The update signature is not a valid minisign signature"},
    };
    for (const auto& c : cases) EXPECT_EQ(verify(c.key, c.signature, c.bytes), c.error) << c.name;
}

TEST(Minisign, RefusesAKeyThatIsNotAMinisignPublicKey) {
    // Each setting gets one layer further: not base64, base64 of a single line, and two lines
    // whose key decodes to 5 bytes instead of 42.
    for (const std::string& setting :
         {std::string("####"), base64("just one line\n"), base64("untrusted comment: k\n" + base64("Ed123") + "\n")}) {
        auto key = parse_public_key(setting);
        ASSERT_FALSE(key) << setting;
        EXPECT_EQ(key.error().message(), "The updater public key is not a valid minisign public key");
    }
}
