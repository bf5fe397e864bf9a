/*
 * Makes minisign keys and signature files with libsodium. The constructor initialises the library
 * and fills the key id and key pair, from which the other methods build their texts. A signature
 * file holds two signatures: one over the message or its hash, and a global one over that
 * signature and the trusted comment.
 */
#include "minisign_signer.hpp"

#include <sodium.h>
#include <stdexcept>

namespace meshlo::test {

namespace {

std::string as_text(const std::uint8_t* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

std::string base64(std::string_view bytes) {
    // The macro counts the terminating NUL: 3 bytes need 5, four characters and the NUL, which is
    // cut off below.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes_of(bytes), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

MinisignKey::MinisignKey() {
    if (sodium_init() < 0) throw std::runtime_error("sodium_init");
    randombytes_buf(key_id_.data(), key_id_.size());
    crypto_sign_keypair(public_.data(), secret_.data());
}

// The key line encodes 2 + 8 + 32 = 42 bytes; the whole two-line file is then encoded once more.
std::string MinisignKey::public_key_setting() const {
    std::string file = "untrusted comment: minisign public key test\n" +
                       base64("Ed" + as_text(key_id_.data(), 8) + as_text(public_.data(), 32)) + "\n";
    return base64(file);
}

std::string MinisignKey::signature_file(std::string_view message, Form form, std::string_view trusted_comment) const {
    std::string signed_bytes(message);
    if (form == Form::prehashed) {
        // The copy of the message gives way to its 64-byte BLAKE2b hash, which is read from
        // message and not from this buffer.
        signed_bytes.assign(crypto_generichash_BYTES_MAX, '\0');
        crypto_generichash(reinterpret_cast<unsigned char*>(signed_bytes.data()), signed_bytes.size(),
                           bytes_of(message), message.size(), nullptr, 0);
    }
    std::array<std::uint8_t, 64> sig{};
    crypto_sign_detached(sig.data(), nullptr, bytes_of(signed_bytes), signed_bytes.size(), secret_.data());
    std::string global_input = as_text(sig.data(), 64) + std::string(trusted_comment);
    std::array<std::uint8_t, 64> global{};
    crypto_sign_detached(global.data(), nullptr, bytes_of(global_input), global_input.size(), secret_.data());
    // The two letters tell a verifier whether to hash the message before checking the signature.
    std::string algorithm = form == Form::prehashed ? "ED" : "Ed";
    return "untrusted comment: signature from minisign secret key\n" +
           base64(algorithm + as_text(key_id_.data(), 8) + as_text(sig.data(), 64)) + "\n" +
           "trusted comment: " + std::string(trusted_comment) + "\n" + base64(as_text(global.data(), 64)) + "\n";
}

}  // namespace meshlo::test
