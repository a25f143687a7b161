#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

// Authenticated encryption of data at rest (XChaCha20-Poly1305 with a random nonce). The sealed
// form is the nonce followed by the cipher text and its tag. `context` is authenticated but not
// stored: data sealed for one context never opens for another. Error texts never hold the key.
namespace tarn::platform::crypto {

inline constexpr std::size_t kSecretBoxKeyBytes = 32;

// A fresh random key of kSecretBoxKeyBytes bytes.
std::string new_secret_box_key();

// Fails only for a key of the wrong size.
Result<std::vector<std::uint8_t>> seal_secret_box(std::span<const std::uint8_t> plain,
                                                  std::string_view key, std::string_view context);

// Errors: "the key is not 32 bytes", "the sealed data is too short", "the sealed data does not
// open with this key".
Result<std::vector<std::uint8_t>> open_secret_box(std::span<const std::uint8_t> sealed,
                                                  std::string_view key, std::string_view context);

} // namespace tarn::platform::crypto
