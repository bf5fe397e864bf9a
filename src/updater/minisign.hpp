#pragma once
// Verification of minisign signatures (Ed25519, legacy and prehashed forms) with libsodium.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace meshlo::updater {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// `base64_text` is the base64 of a minisign public key file: a comment line, then the key line.
Result<PublicKey> parse_public_key(std::string_view base64_text);

// `base64_signature` is the base64 of a minisign signature file made over `message`. Checks
// the signature and the signature of its trusted comment.
Result<> verify_signature(const PublicKey& key, std::string_view base64_signature, std::string_view message);

}  // namespace meshlo::updater
