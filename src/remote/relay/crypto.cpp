/*
 * Turns a phone's hello into a session key and seals or opens the envelopes exchanged under that
 * key. A hello payload is first parsed and its keys checked, then combined with the desktop's
 * identity and ephemeral key pairs to derive the session key, which both the encrypting and the
 * decrypting function take. Keys travel as base64url text and become raw bytes only for the
 * calculations. No state is kept between calls: the caller holds the session key and supplies the
 * sequence number. Bad input comes back as an error result.
 */
#include "remote/relay/crypto.hpp"

#include <algorithm>
#include <span>

#include "platform/crypto/hkdf.hpp"
#include "platform/crypto/secret_box.hpp"
#include "platform/crypto/sha256.hpp"
#include "platform/encoding/base64.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::remote::relay {

namespace {

namespace crypto = platform::crypto;
using platform::encoding::decode_base64url_strict;
using platform::encoding::encode_base64url;

// Length of the nonce, which stands in front of the ciphertext in a sealed buffer; both directions
// split or join at this offset.
constexpr std::size_t kNonceBytes = 24;

// A view into the key's own bytes, not a copy, so it must not be used after the key is wiped or
// gone.
std::string_view as_text(const crypto::X25519Key& key) {
    return {reinterpret_cast<const char*>(key.data()), key.size()};
}

std::string key_text(const crypto::X25519Key& key) {
    return encode_base64url(as_text(key));
}

// Wipes the keys it holds when it goes.
struct KeyGuard {
    // A reference, so the guard must be declared after the key it wipes; being destroyed first, it
    // still finds the key alive.
    crypto::X25519Key& key;
    ~KeyGuard() { crypto::wipe(key); }
};

Result<std::string> decode(std::string_view text) {
    auto bytes = decode_base64url_strict(text);
    if (!bytes) {
        return fail("Invalid base64url value.");
    }
    return std::move(*bytes);
}

Result<crypto::X25519Key> decode_key(std::string_view text, const char* length_error) {
    TARN_TRY(bytes, decode(text));
    // The copy below fills a fixed 32-byte array, so a longer input would write past its end and a
    // shorter one would leave zero bytes in the key.
    if (bytes.size() != 32) {
        return fail(length_error);
    }
    crypto::X25519Key key{};
    std::copy(bytes.begin(), bytes.end(), key.begin());
    std::fill(bytes.begin(), bytes.end(), '\0');
    return key;
}

// Text that is authenticated with a message but not encrypted. For session "s1" and sequence 7 it
// is the algorithm name followed by "|s1|7". Both sides must build it byte for byte the same, or
// opening fails.
std::string additional_data(std::string_view session_id, std::uint64_t seq) {
    return std::string(kRemoteAlgorithm) + "|" + std::string(session_id) + "|" +
           std::to_string(seq);
}

// Must hold before the parsers read the member: the const index operator needs an existing key,
// and taking a string reference needs a string.
bool algorithm_is_text(const Json& payload) {
    return payload.is_object() && payload.contains("algorithm") && payload["algorithm"].is_string();
}

} // namespace

RemoteEncryptionKeypair generate_keypair() {
    crypto::X25519Key private_key = crypto::new_x25519_private_key();
    const KeyGuard guard{private_key};
    // The returned texts are built before the guard's destructor runs, so the private key is
    // encoded before it is wiped.
    return {key_text(crypto::x25519_public_key(private_key)), key_text(private_key)};
}

bool is_remote_encryption_public_key(std::string_view text) {
    // Trimming serves only as a test: if it would shorten the text, the key is refused rather than
    // repaired. A key that passes is later compared and mixed into the salt as text, so one key
    // must not appear in several spellings.
    if (text.empty() || platform::text::trim_unicode_whitespace(text).size() != text.size()) {
        return false;
    }
    auto bytes = decode_base64url_strict(text);
    return bytes && bytes->size() == 32 &&
           std::any_of(bytes->begin(), bytes->end(), [](char byte) { return byte != '\0'; });
}

Result<crypto::X25519Key> decode_private_key(std::string_view text) {
    return decode_key(text, "Remote private key has an invalid length.");
}

Result<crypto::X25519Key> shared_secret(const crypto::X25519Key& private_key,
                                        std::string_view peer_public_key) {
    TARN_TRY(peer, decode_key(peer_public_key, "Remote public key has an invalid length."));
    auto shared = crypto::x25519_shared_secret(private_key, peer);
    // The agreement can fail even for a peer key of the right length, so its result is checked
    // before use.
    if (!shared) {
        return fail("Invalid remote encryption shared secret.");
    }
    return *shared;
}

Result<std::string> required_string(const Json& payload, std::string_view key) {
    if (payload.is_object()) {
        auto found = payload.find(key);
        if (found != payload.end() && found->is_string() &&
            !found->get_ref<const std::string&>().empty()) {
            return found->get<std::string>();
        }
    }
    return fail("Missing '" + std::string(key) + "'.");
}

Result<SecureHelloPayload> parse_secure_hello_payload(const Json& payload) {
    if (!algorithm_is_text(payload)) {
        return fail("Secure hello is missing an algorithm.");
    }
    if (payload["algorithm"].get_ref<const std::string&>() != kRemoteAlgorithm) {
        return fail("Secure hello used an unsupported algorithm.");
    }
    TARN_TRY(session_id, required_string(payload, "sessionId"));
    TARN_TRY(public_key, required_string(payload, "publicKey"));
    TARN_TRY(ephemeral, required_string(payload, "ephemeralPublicKey"));
    // Checked here so that a malformed or all-zero key is refused at parsing, before any private
    // key is decoded for the derivation.
    if (!is_remote_encryption_public_key(public_key) ||
        !is_remote_encryption_public_key(ephemeral)) {
        return fail("Secure hello used invalid key material.");
    }
    return SecureHelloPayload{std::move(session_id), std::move(public_key), std::move(ephemeral)};
}

Result<SecureBoxPayload> parse_secure_box_payload(const Json& payload) {
    if (!algorithm_is_text(payload)) {
        return fail("Secure message is missing an algorithm.");
    }
    if (payload["algorithm"].get_ref<const std::string&>() != kRemoteAlgorithm) {
        return fail("Secure message used an unsupported algorithm.");
    }
    TARN_TRY(session_id, required_string(payload, "sessionId"));
    auto seq = payload.find("seq");
    // Accepts 0 and above, whether the number is held as signed or unsigned. A value of -1 would
    // turn into a huge number in the unsigned read below, and a fraction such as 3.0 is not an
    // integer type, so both are refused.
    if (seq == payload.end() || !(seq->is_number_unsigned() ||
                                  (seq->is_number_integer() && seq->get<std::int64_t>() >= 0))) {
        return fail("Secure message has an invalid sequence.");
    }
    SecureBoxPayload box;
    box.seq = seq->get<std::uint64_t>();
    TARN_TRY(nonce, required_string(payload, "nonce"));
    TARN_TRY(ciphertext, required_string(payload, "ciphertext"));
    box.session_id = std::move(session_id);
    box.nonce = std::move(nonce);
    box.ciphertext = std::move(ciphertext);
    return box;
}

// Mixes four agreements between the two sides' identity and ephemeral keys into one 32-byte key.
// The order of the agreements and of the salt's parts is part of the protocol: the phone has to
// use the same order to reach the same key.
Result<SessionKey> derive_desktop_session_key(const RemoteEncryptionKeypair& identity,
                                              const RemoteEncryptionKeypair& ephemeral,
                                              const SecureHelloPayload& hello) {
    TARN_TRY(identity_private, decode_private_key(identity.private_key));
    const KeyGuard identity_guard{identity_private};
    TARN_TRY(ephemeral_private, decode_private_key(ephemeral.private_key));
    const KeyGuard ephemeral_guard{ephemeral_private};
    // Each public key is computed again from its private half and compared as text. A mismatched
    // pair would otherwise give a key the phone cannot reproduce, since the phone works from the
    // advertised public keys.
    if (key_text(crypto::x25519_public_key(identity_private)) != identity.public_key ||
        key_text(crypto::x25519_public_key(ephemeral_private)) != ephemeral.public_key) {
        return fail("Desktop key material does not match advertised public keys.");
    }
    TARN_TRY(a1, shared_secret(identity_private, hello.public_key));
    TARN_TRY(a2, shared_secret(ephemeral_private, hello.ephemeral_public_key));
    TARN_TRY(a3, shared_secret(ephemeral_private, hello.public_key));
    TARN_TRY(a4, shared_secret(identity_private, hello.ephemeral_public_key));
    std::string material;
    // Four secrets of 32 bytes make 128. Reserving them up front keeps the appends from
    // reallocating and leaving partial copies of the secrets in freed memory.
    material.reserve(128);
    for (auto* part : {&a1, &a2, &a3, &a4}) {
        material += as_text(*part);
        crypto::wipe(*part);
    }
    // The salt ties the key to this session id and to the four public keys, so a change in one of
    // them gives a different key. Desktop and phone keys alternate, identities before ephemerals.
    const std::string salt_text = std::string(kSaltLabel) + "|" + hello.session_id + "|" +
                                  identity.public_key + "|" + hello.public_key + "|" +
                                  ephemeral.public_key + "|" + hello.ephemeral_public_key;
    const std::string salt = crypto::sha256_digest(salt_text);
    std::string derived = crypto::hkdf_sha256(material, salt, kInfoLabel, 32);
    std::fill(material.begin(), material.end(), '\0');
    SessionKey key{};
    std::copy(derived.begin(), derived.end(), key.begin());
    std::fill(derived.begin(), derived.end(), '\0');
    return key;
}

Result<Json> encrypt_remote_envelope(const SessionKey& key, std::string_view session_id,
                                     std::uint64_t seq, const RemoteEnvelope& inner) {
    const std::string plain = envelope_text(inner);
    const std::string_view key_bytes(reinterpret_cast<const char*>(key.data()), key.size());
    auto sealed = crypto::seal_secret_box(
        std::span(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()), key_bytes,
        additional_data(session_id, seq));
    // The size test comes before the split, because the nonce is cut from the front. A 100-byte
    // text with its 16-byte tag seals to 140 bytes: 24 of nonce and 116 of ciphertext.
    if (!sealed || sealed->size() < kNonceBytes) {
        return fail("Remote message could not be encrypted.");
    }
    const std::string_view bytes(reinterpret_cast<const char*>(sealed->data()), sealed->size());
    return Json{{"algorithm", kRemoteAlgorithm},
                {"ciphertext", encode_base64url(bytes.substr(kNonceBytes))},
                {"nonce", encode_base64url(bytes.substr(0, kNonceBytes))},
                {"sessionId", session_id},
                {"seq", seq}};
}

Result<RemoteEnvelope> decrypt_remote_envelope(const SessionKey& key, const SecureBoxPayload& box) {
    TARN_TRY(nonce, decode(box.nonce));
    // Must be exact, since nonce and ciphertext are joined without a separator: with a nonce of 20
    // bytes, the first 4 bytes of ciphertext would be read as part of it.
    if (nonce.size() != kNonceBytes) {
        return fail("Secure message nonce has an invalid length.");
    }
    TARN_TRY(ciphertext, decode(box.ciphertext));
    const std::string sealed = nonce + ciphertext;
    const std::string_view key_bytes(reinterpret_cast<const char*>(key.data()), key.size());
    auto plain = crypto::open_secret_box(
        std::span(reinterpret_cast<const std::uint8_t*>(sealed.data()), sealed.size()), key_bytes,
        additional_data(box.session_id, box.seq));
    if (!plain) {
        return fail("Secure message could not be verified.");
    }
    const std::string_view text(reinterpret_cast<const char*>(plain->data()), plain->size());
    auto inner = read_envelope_text(text);
    // A verified text can still fail to be an envelope; that error keeps the reader's own reason.
    if (!inner) {
        return fail("Secure message decoded to an invalid envelope: " + inner.error());
    }
    return inner;
}

} // namespace tarn::remote::relay
