/*
 * Builds git blob ids by feeding a SHA-1 the header and then the content, so the size must be
 * known before the first byte.
 */
#include "platform/crypto/git_blob.hpp"

#include <fmt/format.h>

namespace tarn::platform::crypto {

Digest git_blob_digest(std::uint64_t size) {
    Digest digest(DigestAlgorithm::Sha1);
    const std::string header = fmt::format("blob {}", size);
    // The extra 1 takes in the terminating zero of c_str: size 5 feeds the 7 bytes "blob 5\0".
    digest.update(std::string_view(header.c_str(), header.size() + 1));
    return digest;
}

std::string git_blob_id(std::string_view bytes) {
    Digest digest = git_blob_digest(bytes.size());
    digest.update(bytes);
    return digest.finish_hex();
}

bool is_git_blob_id(std::string_view text) {
    return is_lower_hex(text, 40);
}

} // namespace tarn::platform::crypto
