#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/crypto/digest.hpp"

// The id git gives a file's content: SHA-1 of "blob {size}\0" followed by the bytes.
namespace tarn::platform::crypto {

// A SHA-1 already fed the header of a blob of `size` bytes: feed it those bytes, then finish.
Digest git_blob_digest(std::uint64_t size);

// The blob id of `bytes` as 40 lower-case hexadecimal digits.
std::string git_blob_id(std::string_view bytes);

// Whether `text` has the form git_blob_id gives.
bool is_git_blob_id(std::string_view text);

} // namespace tarn::platform::crypto
