#pragma once
// A throwaway minisign key pair, and signatures in the minisign file formats, for tests.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace meshlo::test {

std::string base64(std::string_view bytes);

class MinisignKey {
public:
    MinisignKey();  // a fresh Ed25519 key pair with a random key id

    // base64 of the public key file (comment line, key line), as the updater takes it.
    std::string public_key_setting() const;

    enum class Form { prehashed, legacy };
    // The signature file text over `message` (comment, signature, trusted comment, global signature).
    std::string signature_file(std::string_view message, Form form = Form::prehashed,
                               std::string_view trusted_comment = "timestamp:1765000000\tfile:update") const;
    // base64 of the signature file, as a manifest carries it.
    std::string signature(std::string_view message, Form form = Form::prehashed) const {
        return base64(signature_file(message, form));
    }

private:
    std::array<std::uint8_t, 8> key_id_{};
    std::array<std::uint8_t, 32> public_{};
    std::array<std::uint8_t, 64> secret_{};
};

}  // namespace meshlo::test
