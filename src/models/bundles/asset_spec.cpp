#include "models/bundles/asset_spec.hpp"

namespace tarn::models::bundles {

ModelBundleAssetSpec ModelBundleAssetSpec::direct(std::string relative_path, std::string url,
                                                  std::string sha256, std::uint64_t size) {
    return {std::move(relative_path), std::move(sha256), size, DirectSource{std::move(url)}};
}

ModelBundleAssetSpec
ModelBundleAssetSpec::archive_member(std::string relative_path, std::string archive_url,
                                     std::string archive_sha256, std::uint64_t archive_size,
                                     ArchiveFormat format, std::string member_path,
                                     std::string sha256, std::uint64_t size) {
    return {std::move(relative_path), std::move(sha256), size,
            ArchiveMemberSource{std::move(archive_url), std::move(archive_sha256), archive_size,
                                format, std::move(member_path)}};
}

std::uint64_t ModelBundleAssetSpec::transferred_bytes() const {
    if (const auto* archive = std::get_if<ArchiveMemberSource>(&source)) {
        return archive->archive_size;
    }
    return size;
}

} // namespace tarn::models::bundles
