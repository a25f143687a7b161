#pragma once

#include <string>
#include <string_view>

#include "platform/crypto/digest.hpp"

namespace tarn::platform::crypto {

// SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// The 32 bytes of the SHA-256 digest of `bytes`.
std::string sha256_digest(std::string_view bytes);

// Whether `text` has the form sha256_hex gives: 64 lower-case hexadecimal digits.
bool is_sha256_hex(std::string_view text);

// SHA-256 over bytes fed piece by piece.
class Sha256 : public Digest {
public:
    Sha256() : Digest(DigestAlgorithm::Sha256) {}
};

} // namespace tarn::platform::crypto
