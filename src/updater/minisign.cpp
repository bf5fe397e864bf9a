/*
 * Reads minisign public keys and checks minisign signatures. Both arrive as the base64 of a whole
 * text file whose lines hold base64 again, so the data is decoded in two rounds. verify_signature
 * takes the file apart, compares the key id, then checks two signatures: one over the message, and
 * one over the first signature together with the trusted comment. It succeeds only when both hold.
 */
#include "updater/minisign.hpp"

#include <algorithm>
#include <optional>
#include <sodium.h>
#include <vector>

namespace meshlo::updater {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
// Unlike the prefix above, this one ends in a space. Its length is cut off the comment before the
// second check, so the space must be counted.
constexpr std::string_view trusted_prefix = "trusted comment: ";

std::optional<std::string> base64_decode(std::string_view text) {
    // Decoded data is never longer than its base64 text, so this size is enough; the real length
    // is set at the end.
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Spaces and line ends are skipped. Given an end pointer, libsodium stops at the first foreign
    // character without failing, so the comparison with the text's end is what refuses trailing
    // characters.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \t\r\n",
                          &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(length);
    return out;
}

// The lines are views into the given text, which must outlive them. The text "a\r\nb\n" gives "a"
// and "b", with no empty line at the end.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        // Needed to end the loop: npos + 1 wraps to 0, so nothing would be removed from the text.
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

// Copies exactly N bytes without checking, so the caller must have made sure that many are there.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::string_view bytes) {
    std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.data()), N, out.begin());
}

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

constexpr const char* bad_key = "The updater public key is not a valid minisign public key";
constexpr const char* bad_signature = "The update signature is not a valid minisign signature";
constexpr const char* verification_failed = "The signature verification failed";

}  // namespace

Result<PublicKey> parse_public_key(std::string_view base64_text) {
    auto text = base64_decode(base64_text);
    if (!text) return fail(bad_key);
    auto lines = lines_of(*text);
    if (lines.size() < 2 || !lines[0].starts_with(untrusted_prefix)) return fail(bad_key);
    auto raw = base64_decode(lines[1]);
    // The key line holds the two letters "Ed", 8 bytes of key id and 32 bytes of key, 42 in all.
    // The exact length keeps the slices below in range.
    if (!raw || raw->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES || !raw->starts_with("Ed")) return fail(bad_key);
    PublicKey key;
    copy_into(key.key_id, std::string_view(*raw).substr(2, 8));
    copy_into(key.key, std::string_view(*raw).substr(10));
    return key;
}

Result<> verify_signature(const PublicKey& key, std::string_view base64_signature, std::string_view message) {
    // Repeated calls are fine: sodium_init returns 1 when the library is already set up, and only
    // a negative value is a failure.
    if (sodium_init() < 0) return fail("The signature library could not be initialised");
    auto text = base64_decode(base64_signature);
    if (!text) return fail(bad_signature);
    auto lines = lines_of(*text);
    if (lines.size() < 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return fail(bad_signature);
    auto raw = base64_decode(lines[1]);
    auto global = base64_decode(lines[3]);
    // The first signature has 2 + 8 + 64 = 74 bytes, the second is a bare 64.
    if (!raw || raw->size() != 2 + 8 + crypto_sign_BYTES || !global || global->size() != crypto_sign_BYTES)
        return fail(bad_signature);
    std::string_view algorithm = std::string_view(*raw).substr(0, 2);
    std::string_view key_id = std::string_view(*raw).substr(2, 8);
    std::string_view signature = std::string_view(*raw).substr(10);
    if (algorithm != "Ed" && algorithm != "ED") return fail(bad_signature);
    // This gives a clearer error for a wrong key; the proof is the check further down. The cast
    // matters where char is signed: byte 0x9F would otherwise be negative and never equal 159.
    if (!std::equal(key_id.begin(), key_id.end(), key.key_id.begin(), key.key_id.end(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
        return fail("The signature was created with a different key than the one provided");

    // "ED" signs the BLAKE2b-512 hash of the file; the legacy "Ed" signs the file itself.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    // May come to view hash, which is why hash is declared outside the branch.
    std::string_view signed_bytes = message;
    if (algorithm == "ED") {
        crypto_generichash(hash.data(), hash.size(), bytes_of(message), message.size(), nullptr, 0);
        signed_bytes = std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size());
    }
    if (crypto_sign_verify_detached(bytes_of(signature), bytes_of(signed_bytes), signed_bytes.size(), key.key.data()) !=
        0)
        return fail(verification_failed);

    // The second signature covers the 64 raw signature bytes followed by the comment without its
    // prefix. This ties the comment to this very signature, so one taken from another file fails.
    std::string trusted = std::string(signature) + std::string(lines[2].substr(trusted_prefix.size()));
    if (crypto_sign_verify_detached(bytes_of(*global), bytes_of(trusted), trusted.size(), key.key.data()) != 0)
        return fail(verification_failed);
    return {};
}

}  // namespace meshlo::updater
