#pragma once

#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "skills/extension_trust/records.hpp"

// Ed25519 keys and signatures of trust data. The decoders take strict base64 and exactly the
// length the kind needs, and report the issue their caller chose.
namespace tarn::skills::extension_trust {

template <class T> using TrustResult = std::expected<T, TrustIssue>;

// The 32 key bytes of `text`.
TrustResult<std::string> decode_ed25519_public_key(std::string_view text, std::string_view code,
                                                   std::string_view path, std::string_view message);

// The 64 signature bytes of `text`.
TrustResult<std::string> decode_ed25519_signature_with_message(std::string_view text,
                                                               std::string_view code,
                                                               std::string_view path,
                                                               std::string_view message);

// RFC 8032 Ed25519 without context or pre-hash; false for a key or signature of the wrong length,
// a key that is no point encoding and every failed check.
bool verify_ed25519_signature(std::string_view signature, std::string_view message,
                              std::string_view public_key);

} // namespace tarn::skills::extension_trust
