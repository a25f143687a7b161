/*
 * Hashes files on disk and decides whether a staged file is the one expected. verify_file compares
 * the size first, then lets digest_file stream the bytes once through a SHA-256 and, for other
 * digest kinds, through a second digest beside it. The record is built only after both checks
 * pass; failures travel back as messages in the Result.
 */
#include "models/bundles/verify.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "platform/crypto/git_blob.hpp"
#include "platform/crypto/sha256.hpp"
#include "platform/fs/unique_fd.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::models::bundles {

namespace fs = std::filesystem;

namespace {

// Hands the file's bytes to `take` in 1 MiB blocks.
Status read_blocks(const fs::path& path, const std::function<void(std::string_view)>& take) {
    const std::string shown = platform::text::replace_invalid_utf8(path.string());
    platform::fs::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        return fail(
            fmt::format("Failed to open {}: {}", shown, std::system_category().message(errno)));
    }
    std::vector<char> block(1 << 20);
    while (true) {
        const ssize_t read = ::read(file.get(), block.data(), block.size());
        // A signal can interrupt the call before it delivers a byte; EINTR then repeats the read
        // from the same position, and other errors end the whole pass.
        if (read < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(
                fmt::format("Failed to read {}: {}", shown, std::system_category().message(errno)));
        }
        if (read == 0) {
            return {};
        }
        // A read may return fewer bytes than asked, so only the filled part is handed on. The view
        // points into the block that the next read overwrites, so `take` must use the bytes at
        // once.
        take(std::string_view(block.data(), static_cast<std::size_t>(read)));
    }
}

} // namespace

platform::crypto::Digest checking_digest(DigestKind kind, std::uint64_t size) {
    if (kind == DigestKind::GitBlob) {
        // A git blob id hashes a header holding the content length before the content, so the size
        // has to be known before the first byte is fed.
        return platform::crypto::git_blob_digest(size);
    }
    return platform::crypto::Sha256();
}

Result<std::string> sha256_file(const fs::path& path) {
    // The size of 0 has no effect here, because digest_file builds no second digest for this kind.
    TARN_TRY(digests, digest_file(path, DigestKind::Sha256, 0));
    return std::move(digests.sha256);
}

Result<FileDigests> digest_file(const fs::path& path, DigestKind kind, std::uint64_t size) {
    platform::crypto::Sha256 sha256;
    std::optional<platform::crypto::Digest> other;
    if (kind != DigestKind::Sha256) {
        other.emplace(checking_digest(kind, size));
    }
    TARN_CHECK(read_blocks(path, [&](std::string_view bytes) {
        sha256.update(bytes);
        if (other) {
            other->update(bytes);
        }
    }));
    FileDigests digests{sha256.finish_hex(), {}};
    // Without a second digest the finished SHA-256 is copied, so both fields hold the same text.
    digests.checked = other ? other->finish_hex() : digests.sha256;
    return digests;
}

Result<ModelBundleAssetRecord> verify_file(const fs::path& path, std::string_view relative_path,
                                           std::uint64_t expected_size,
                                           const ExpectedDigest& expected) {
    const std::string shown = platform::text::replace_invalid_utf8(path.string());
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) {
        return fail(fmt::format("Missing model asset: {}", shown));
    }
    // A wrong length is caught here without reading the file's content.
    if (size != expected_size) {
        return fail(fmt::format("Model asset {} has the wrong size.", relative_path));
    }
    TARN_TRY(digests, digest_file(path, expected.kind, size));
    if (digests.checked != expected.hex) {
        return fail(fmt::format("Model asset {} failed verification.", relative_path));
    }
    return ModelBundleAssetRecord{std::string(relative_path), std::move(digests.sha256),
                                  expected_size, expected};
}

} // namespace tarn::models::bundles
