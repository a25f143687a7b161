#include "models/downloads/listed_file.hpp"

#include <system_error>

#include <fmt/format.h>

#include "models/bundles/verify.hpp"
#include "models/downloads/file_transfer.hpp"
#include "platform/try.hpp"

namespace tarn::models::downloads {

namespace fs = std::filesystem;

Status check_listed_file(const fs::path& path, const HuggingFaceSnapshotFile& listed) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    const std::uint64_t expected = listed.size.value_or(error ? 0 : size);
    if (listed.sha256) {
        TARN_CHECK(bundles::verify_file(path, listed.path, expected,
                                        {bundles::DigestKind::Sha256, *listed.sha256}));
        return {};
    }
    if (error || size != expected) {
        return fail(fmt::format("Model asset {} has the wrong size.", listed.path));
    }
    return {};
}

Status keep_if_listed(const fs::path& part, const HuggingFaceSnapshotFile& listed) {
    auto checked = check_listed_file(part, listed);
    if (!checked) {
        std::error_code ignored;
        fs::remove(part, ignored);
        fs::remove(validator_path(part), ignored);
    }
    return checked;
}

} // namespace tarn::models::downloads
