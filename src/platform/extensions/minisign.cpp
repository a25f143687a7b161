/*
 * Decodes minisign keys and signature files, then checks Ed25519 signatures with libsodium. Both
 * readers turn their input into plain text, split it into lines and cut the decoded bytes at fixed
 * offsets. Reading a signature already needs the public key, because a signature naming another
 * key id is refused there. A message held in memory goes through verify_minisign; a streamed one
 * needs read_minisign_signature, then add for each chunk in order and one verify at the end. On
 * both routes the file's signature is checked first and the trusted comment's second.
 */
#include "platform/extensions/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "platform/text/ascii.hpp"
#include "platform/text/lines.hpp"

namespace tarn::platform::extensions {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Two bytes of algorithm, eight of key id, then the payload: 42 bytes for a key, 74 for a
// signature. The offsets 2 and 10 used by the readers come from this layout.
constexpr std::size_t kKeyLineBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureLineBytes = 2 + 8 + 64;

// The static local makes sodium_init run on the first call alone, even when several threads arrive
// together.
void init_sodium_once() {
    static const int ready = sodium_init();
    (void)ready;
}

// Strict decoding: no characters are skipped, so a blank or line break inside the text gives
// nullopt. Empty text decodes to zero bytes, which the callers' size checks then refuse.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    // Rounded up so that the decoded bytes fit: the 56 characters of a 42-byte key line get 14 * 3
    // + 3 = 45 bytes, later cut to 42.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // When it is given an end pointer, libsodium reports success even if it stopped at a foreign
    // character, so the end must also be compared with the end of the text.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

// Non-empty lines without their line ends; the trusted comment keeps its other blanks.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The lines are views into the caller's text, which is why both readers keep the result of
    // file_text in a local for as long as they use the lines.
    auto lines = text::split_lines(text);
    std::erase_if(lines, [](std::string_view line) { return line.empty(); });
    return lines;
}

// The text of a minisign file given as itself or as base64 of it.
std::string file_text(std::string_view given) {
    const auto text = text::trim(given);
    if (text.starts_with(kUntrustedPrefix)) {
        return std::string(text);
    }
    // A bare key line is valid base64 too, but its bytes do not begin with the comment prefix, so
    // it falls through and is returned as it stands.
    if (auto decoded = decode_base64(text)) {
        std::string file(decoded->begin(), decoded->end());
        if (file.starts_with(kUntrustedPrefix)) {
            return file;
        }
    }
    return std::string(text);
}

} // namespace

std::string minisign_key_id_text(const std::array<std::uint8_t, 8>& key_id) {
    std::string text;
    // The id is stored with its lowest byte first and printed from the highest: bytes 01 02 03 04
    // 05 06 07 08 give "0807060504030201".
    for (auto byte = key_id.rbegin(); byte != key_id.rend(); ++byte) {
        text += fmt::format("{:02X}", *byte);
    }
    return text;
}

Result<MinisignPublicKey> read_minisign_public_key(std::string_view text) {
    auto failed = [](std::string_view why) {
        return fail(fmt::format("invalid minisign public key: {}", why));
    };
    const std::string file = file_text(text);
    const auto lines = lines_of(file);
    // One line is taken as the bare key; with two, the first has to be the comment. Either way the
    // key is the last line.
    if (lines.empty() || lines.size() > 2 ||
        (lines.size() == 2 && !lines[0].starts_with(kUntrustedPrefix))) {
        return failed("expected an untrusted comment line and a key line");
    }
    const auto bytes = decode_base64(lines.back());
    if (!bytes || bytes->size() != kKeyLineBytes) {
        return failed("the key line is not base64 of a 42-byte key");
    }
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
        return failed("the key is not an Ed25519 key");
    }
    MinisignPublicKey key;
    std::copy_n(bytes->begin() + 2, key.key_id.size(), key.key_id.begin());
    std::copy_n(bytes->begin() + 10, key.key.size(), key.key.begin());
    return key;
}

Result<MinisignSignature> read_minisign_signature(std::string_view signature,
                                                  const MinisignPublicKey& key) {
    init_sodium_once();
    const std::string file = file_text(signature);
    const auto lines = lines_of(file);
    // Blank lines are already gone, so the four are: untrusted comment, signature line, trusted
    // comment, global signature. The untrusted comment is covered by no signature and its text is
    // not kept.
    if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
        !lines[2].starts_with(kTrustedPrefix)) {
        return fail("the signature is not a minisign signature file");
    }
    const auto signature_line = decode_base64(lines[1]);
    const auto global_signature = decode_base64(lines[3]);
    // These sizes must be checked before the copies below, which read at fixed offsets without
    // looking at the length.
    if (!signature_line || signature_line->size() != kSignatureLineBytes || !global_signature ||
        global_signature->size() != crypto_sign_BYTES) {
        return fail("the signature is not a minisign signature file");
    }
    // The case of the second letter matters: "Ed" signs the file itself, "ED" its hash.
    const std::string algorithm(signature_line->begin(), signature_line->begin() + 2);
    if (algorithm != "Ed" && algorithm != "ED") {
        return fail(fmt::format("unsupported signature algorithm \"{}\"", algorithm));
    }
    std::array<std::uint8_t, 8> key_id{};
    std::copy_n(signature_line->begin() + 2, key_id.size(), key_id.begin());
    // Compared early to give an error that names both keys. A matching id proves nothing by
    // itself; the signature still has to verify.
    if (key_id != key.key_id) {
        return fail(fmt::format("signed with key {}, not with the configured key {}",
                                minisign_key_id_text(key_id), minisign_key_id_text(key.key_id)));
    }
    MinisignSignature read;
    read.prehashed = algorithm == "ED";
    std::copy_n(signature_line->begin() + 10, read.signature.size(), read.signature.begin());
    // The prefix ends with a blank, so the comment starts right after it. The text must stay byte
    // for byte as it was signed, or the global signature fails.
    read.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    std::copy_n(global_signature->begin(), read.global_signature.size(),
                read.global_signature.begin());
    return read;
}

namespace {

// After the file's own signature: the global signature over the trusted comment.
Status verify_trusted_comment(const MinisignSignature& signature, const MinisignPublicKey& key) {
    // The signed message is the 64 signature bytes followed directly by the comment, so a
    // 20-character comment gives 84 bytes. This ties the comment to this one signature: it cannot
    // be moved to another file's.
    std::vector<std::uint8_t> global_message(signature.signature.begin(),
                                             signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                          signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(),
                                    global_message.size(), key.key.data()) != 0) {
        return fail("the trusted comment does not match its signature");
    }
    return {};
}

} // namespace

// Defined here so that the header does not need sodium.h.
struct MinisignHasher::State {
    crypto_generichash_state hash;
};

MinisignHasher::MinisignHasher() : state_(std::make_unique<State>()) {
    init_sodium_once();
    // No key, and the full 64-byte output. The length is part of the BLAKE2b parameters, so it has
    // to equal the digest size that verify asks for.
    crypto_generichash_init(&state_->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
}

// Has to stand after State is complete, since unique_ptr deletes it here.
MinisignHasher::~MinisignHasher() = default;

void MinisignHasher::add(std::string_view bytes) {
    crypto_generichash_update(&state_->hash, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                              bytes.size());
}

Status MinisignHasher::verify(const MinisignSignature& signature, const MinisignPublicKey& key) {
    // A legacy signature covers the file's bytes, and the hasher keeps none of them, only the
    // running hash.
    if (!signature.prehashed) {
        return fail("a signature over the whole file is not accepted here: sign it prehashed");
    }
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    // Finishing the hash ends the state's use: a hasher serves one file and one verify, with no
    // add afterwards.
    crypto_generichash_final(&state_->hash, digest.data(), digest.size());
    if (crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                    key.key.data()) != 0) {
        return fail("the signature does not match the file");
    }
    return verify_trusted_comment(signature, key);
}

Status verify_minisign(std::string_view message, std::string_view signature,
                       const MinisignPublicKey& key) {
    auto read = read_minisign_signature(signature, key);
    if (!read) {
        return fail(read.error());
    }
    // The signature file decides the route: "ED" is hashed first, as for a stream, while "Ed" is
    // checked over the message directly.
    if (read->prehashed) {
        MinisignHasher hasher;
        hasher.add(message);
        return hasher.verify(*read, key);
    }
    if (crypto_sign_verify_detached(read->signature.data(),
                                    reinterpret_cast<const std::uint8_t*>(message.data()),
                                    message.size(), key.key.data()) != 0) {
        return fail("the signature does not match the file");
    }
    return verify_trusted_comment(*read, key);
}

} // namespace tarn::platform::extensions
