#include "models/bundles/verify.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "platform/crypto/sha256.hpp"
#include "platform/fs/unique_fd.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::models::bundles {

namespace fs = std::filesystem;

Result<std::string> sha256_file(const fs::path& path) {
    const std::string shown = platform::text::replace_invalid_utf8(path.string());
    platform::fs::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        return fail(
            fmt::format("Failed to open {}: {}", shown, std::system_category().message(errno)));
    }
    platform::crypto::Sha256 digest;
    std::vector<char> block(1 << 20);
    while (true) {
        const ssize_t read = ::read(file.get(), block.data(), block.size());
        if (read < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(
                fmt::format("Failed to read {}: {}", shown, std::system_category().message(errno)));
        }
        if (read == 0) {
            break;
        }
        digest.update(std::string_view(block.data(), static_cast<std::size_t>(read)));
    }
    return digest.finish_hex();
}

Result<ModelBundleAssetRecord> verify_file(const fs::path& path, std::string_view relative_path,
                                           std::uint64_t expected_size,
                                           std::string_view expected_sha256) {
    const std::string shown = platform::text::replace_invalid_utf8(path.string());
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) {
        return fail(fmt::format("Missing model asset: {}", shown));
    }
    if (size != expected_size) {
        return fail(fmt::format("Model asset {} has the wrong size.", relative_path));
    }
    TARN_TRY(computed, sha256_file(path));
    if (computed != expected_sha256) {
        return fail(fmt::format("Model asset {} failed verification.", relative_path));
    }
    return ModelBundleAssetRecord{std::string(relative_path), std::move(computed), expected_size};
}

} // namespace tarn::models::bundles
