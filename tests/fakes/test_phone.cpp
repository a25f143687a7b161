/*
 * Plays the phone's end of an encrypted session using libsodium. hello() opens a session with a
 * new ephemeral key pair, accept_ready() checks the answer and derives the session key, and from
 * then on box() seals messages and open() decrypts those addressed to this device. The calls must
 * come in that order, because sealing and opening use the session id from hello() and the key from
 * accept_ready(). Binary values travel as unpadded URL-safe base64.
 */
#include "fakes/test_phone.hpp"

#include <sodium.h>

#include <stdexcept>

namespace tarn::testing {

namespace {

constexpr const char* kAlgorithm = "X25519-4DH-HKDF-SHA256-XCHACHA20-POLY1305";
constexpr const char* kSaltLabel = "vesktarn-remote-salt-v1";
constexpr const char* kInfoLabel = "vesktarn-remote-payload-v1";

using Key = std::array<unsigned char, 32>;

void start_sodium() {
    // sodium_init() returns 1 when the library is already running, so only a negative result is a
    // failure and repeated calls are fine.
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium failed to start");
    }
}

Key agree(const Key& private_key, const std::string& peer_text) {
    auto peer = from_base64url(peer_text);
    // crypto_scalarmult() reads 32 bytes whatever the string holds, so the length has to be
    // checked first.
    if (!peer || peer->size() != 32) {
        throw std::runtime_error("bad peer key");
    }
    Key shared{};
    if (crypto_scalarmult(shared.data(), private_key.data(),
                          reinterpret_cast<const unsigned char*>(peer->data())) != 0) {
        throw std::runtime_error("small-order key");
    }
    return shared;
}

// HKDF-SHA256 from HMAC-SHA256: one output block.
Key hkdf(const std::string& material, const std::string& salt, const std::string& info) {
    unsigned char prk[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_state state;
    // Extract step: the salt is the HMAC key and the shared material is the message.
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(salt.data()),
                                salt.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(material.data()),
                                  material.size());
    crypto_auth_hmacsha256_final(&state, prk);
    // Expand step: the first block is the HMAC of the info followed by the byte 1. It yields 32
    // bytes, exactly one key, so no second block is needed.
    std::string block = info + '\x01';
    Key okm{};
    crypto_auth_hmacsha256_init(&state, prk, sizeof prk);
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(block.data()),
                                  block.size());
    crypto_auth_hmacsha256_final(&state, okm.data());
    return okm;
}

// Authenticated with each box but not encrypted: for session "s1" and number 0 it is the algorithm
// name followed by "|s1|0". seal() and open() must build identical bytes or decryption fails,
// which ties a box to its session and number.
std::string ad(const std::string& session_id, std::uint64_t seq) {
    return std::string(kAlgorithm) + "|" + session_id + "|" + std::to_string(seq);
}

std::string new_id() {
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    // 16 bytes make 32 hex digits, plus the terminating null.
    char hex[33];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

} // namespace

std::string base64url(const unsigned char* bytes, std::size_t size) {
    start_sodium();
    // The length includes the terminating null, which the resize below drops: 32 bytes need a
    // capacity of 44 and give 43 characters.
    const std::size_t capacity =
        sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    std::string text(capacity, '\0');
    sodium_bin2base64(text.data(), capacity, bytes, size, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    text.resize(capacity - 1);
    return text;
}

std::optional<std::string> from_base64url(const std::string& text) {
    std::string bytes(text.size(), '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, the decoder stops at the first foreign character and still reports
    // success. Comparing `end` with the end of the text is what rejects input such as "AA==",
    // whose padding this variant does not take.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                          text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

PhoneKeys PhoneKeys::generate() {
    // The library has to be started before its random generator is used.
    start_sodium();
    PhoneKeys keys;
    randombytes_buf(keys.private_key.data(), keys.private_key.size());
    crypto_scalarmult_base(keys.public_key.data(), keys.private_key.data());
    return keys;
}

std::string PhoneKeys::public_text() const {
    return base64url(public_key.data(), public_key.size());
}

std::string PhoneKeys::private_text() const {
    return base64url(private_key.data(), private_key.size());
}

TestPhone::TestPhone(std::string device_id)
    : device_id_(std::move(device_id)), identity_(PhoneKeys::generate()) {}

Json TestPhone::record(const std::string& status) const {
    return Json{{"id", device_id_},      {"name", "Phone " + device_id_},
                {"installId", nullptr},  {"encryptionPublicKey", identity_.public_text()},
                {"status", status},      {"createdAt", "2026-01-01T00:00:00Z"},
                {"lastSeenAt", nullptr}, {"revokedAt", nullptr},
                {"clientKind", "mobile"}};
}

// Starts numbering at 0 again and replaces the ephemeral pair, while session_key_ keeps its old
// value until accept_ready() succeeds. `announced` changes only the public key written into the
// message; accept_ready() goes on computing with the phone's own identity.
Json TestPhone::hello(const std::string& session_id, std::optional<std::string> announced) {
    ephemeral_ = PhoneKeys::generate();
    session_id_ = session_id;
    send_seq_ = 0;
    return phone_envelope(device_id_, "secure.hello",
                          Json{{"algorithm", kAlgorithm},
                               {"sessionId", session_id},
                               {"publicKey", announced ? *announced : identity_.public_text()},
                               {"ephemeralPublicKey", ephemeral_.public_text()}},
                          "hello-" + session_id);
}

bool TestPhone::accept_ready(const Json& ready, const std::string& desktop_public_key) {
    const Json& payload = ready["payload"];
    // The identity key in the answer must equal the one the caller expects, so an answer under
    // another key is refused. Returning here leaves session_key_ unchanged, whereas a malformed
    // key further down throws from agree().
    if (ready["type"] != "secure.ready" || payload["algorithm"] != kAlgorithm ||
        payload["sessionId"] != session_id_ || payload["publicKey"] != desktop_public_key) {
        return false;
    }
    const std::string desktop_ephemeral = payload["ephemeralPublicKey"].get<std::string>();
    std::string material;
    // Four agreements of 32 bytes give 128 bytes of material: identity with identity, ephemeral
    // with ephemeral, then the two mixed pairs. The order is part of the derivation, so the
    // desktop has to join them the same way.
    for (const Key& part : {agree(identity_.private_key, desktop_public_key),
                            agree(ephemeral_.private_key, desktop_ephemeral),
                            agree(identity_.private_key, desktop_ephemeral),
                            agree(ephemeral_.private_key, desktop_public_key)}) {
        material.append(reinterpret_cast<const char*>(part.data()), part.size());
    }
    // Hashing the session id and all four public keys into the salt makes the key depend on the
    // whole handshake. Here the desktop's key precedes the phone's in each pair.
    const std::string salt_text = std::string(kSaltLabel) + "|" + session_id_ + "|" +
                                  desktop_public_key + "|" + identity_.public_text() + "|" +
                                  desktop_ephemeral + "|" + ephemeral_.public_text();
    unsigned char salt[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(salt, reinterpret_cast<const unsigned char*>(salt_text.data()),
                       salt_text.size());
    session_key_ =
        hkdf(material, std::string(reinterpret_cast<const char*>(salt), sizeof salt), kInfoLabel);
    return true;
}

Json TestPhone::seal(const Json& inner, std::uint64_t seq, const Key& key) {
    const std::string plain = inner.dump();
    unsigned char nonce[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES];
    // A fresh random nonce for each box, so reusing a sequence number does not reuse a nonce.
    randombytes_buf(nonce, sizeof nonce);
    // The authentication tag adds 16 bytes: 10 bytes of plain text become 26.
    std::string sealed(plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
    unsigned long long written = 0;
    const std::string data = ad(session_id_, seq);
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        reinterpret_cast<unsigned char*>(sealed.data()), &written,
        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
        reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, nonce,
        key.data());
    // The sequence number and any request id are also sent in the clear; open() needs the number
    // to rebuild the authenticated data.
    return phone_envelope(
        device_id_, "secure.box",
        Json{{"algorithm", kAlgorithm},
             {"sessionId", session_id_},
             {"seq", seq},
             {"nonce", base64url(nonce, sizeof nonce)},
             {"ciphertext",
              base64url(reinterpret_cast<const unsigned char*>(sealed.data()), written)}},
        inner.contains("requestId")
            ? std::optional<std::string>(inner["requestId"].get<std::string>())
            : std::nullopt);
}

Json TestPhone::box(const Json& inner, std::optional<std::uint64_t> seq) {
    // An explicit number leaves the counter alone, so a test can repeat or skip numbers without
    // shifting later boxes.
    const std::uint64_t number = seq ? *seq : send_seq_++;
    return seal(inner, number, session_key_);
}

Json TestPhone::box_with_wrong_key(const Json& inner) {
    Key other{};
    randombytes_buf(other.data(), other.size());
    // The box is well formed but fails authentication under the session key. It still uses up a
    // number, so the next box() carries the one after it.
    return seal(inner, send_seq_++, other);
}

std::optional<Json> TestPhone::open(const Json& box) const {
    if (box["type"] != "secure.box" || !box.contains("target") ||
        box["target"]["deviceId"] != device_id_) {
        return std::nullopt;
    }
    const Json& payload = box["payload"];
    if (payload["algorithm"] != kAlgorithm || payload["sessionId"] != session_id_) {
        return std::nullopt;
    }
    auto nonce = from_base64url(payload["nonce"].get<std::string>());
    auto sealed = from_base64url(payload["ciphertext"].get<std::string>());
    // Decryption reads a nonce of fixed length through a bare pointer, and a ciphertext shorter
    // than its tag cannot be valid.
    if (!nonce || nonce->size() != crypto_aead_xchacha20poly1305_ietf_NPUBBYTES || !sealed ||
        sealed->size() < crypto_aead_xchacha20poly1305_ietf_ABYTES) {
        return std::nullopt;
    }
    // The number is taken from the box itself, and no record is kept of numbers already seen.
    const std::string data = ad(session_id_, payload["seq"].get<std::uint64_t>());
    std::string plain(sealed->size(), '\0');
    unsigned long long read = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(plain.data()), &read, nullptr,
            reinterpret_cast<const unsigned char*>(sealed->data()), sealed->size(),
            reinterpret_cast<const unsigned char*>(data.data()), data.size(),
            reinterpret_cast<const unsigned char*>(nonce->data()), session_key_.data()) != 0) {
        return std::nullopt;
    }
    // The buffer was sized for the ciphertext, so the bytes beyond the message are cut off before
    // parsing.
    plain.resize(read);
    return Json::parse(plain);
}

std::string TestPhone::session_key_text() const {
    return base64url(session_key_.data(), session_key_.size());
}

std::string relay_frame(const std::vector<Json>& envelopes) {
    // An empty list gives a frame with an empty "messages" array.
    return Json{{"v", 1}, {"messages", envelopes}}.dump();
}

Json phone_envelope(const std::string& device_id, const std::string& type, Json payload,
                    std::optional<std::string> request_id) {
    Json envelope = {{"v", 1}, {"id", new_id()}, {"type", type}, {"ts", 1767225600000}};
    // Without a request id the field is left out altogether, not set to null.
    if (request_id) {
        envelope["requestId"] = *request_id;
    }
    envelope["source"] = {{"role", "mobile"}, {"deviceId", device_id}};
    envelope["payload"] = std::move(payload);
    return envelope;
}

} // namespace tarn::testing
