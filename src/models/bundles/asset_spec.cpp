/*
 * Builds asset descriptions for files fetched directly or taken out of an archive, and tells how
 * many bytes each one costs to fetch. The source variant decides between the two cases.
 */
#include "models/bundles/asset_spec.hpp"

namespace tarn::models::bundles {

std::string_view digest_kind_name(DigestKind kind) {
    return kind == DigestKind::GitBlob ? "git_blob_sha1" : "sha256";
}

// Wraps the plain hash as a SHA-256 digest; the ExpectedDigest type then selects the overload
// below.
ModelBundleAssetSpec ModelBundleAssetSpec::direct(std::string relative_path, std::string url,
                                                  std::string sha256, std::uint64_t size) {
    return direct(std::move(relative_path), std::move(url),
                  ExpectedDigest{DigestKind::Sha256, std::move(sha256)}, size);
}

ModelBundleAssetSpec ModelBundleAssetSpec::direct(std::string relative_path, std::string url,
                                                  ExpectedDigest digest, std::uint64_t size) {
    return {std::move(relative_path), std::move(digest), size, DirectSource{std::move(url)}};
}

// Two hashes and sizes are involved: the archive's, for the download, and the member's, for the
// file taken out of it.
ModelBundleAssetSpec
ModelBundleAssetSpec::archive_member(std::string relative_path, std::string archive_url,
                                     std::string archive_sha256, std::uint64_t archive_size,
                                     ArchiveFormat format, std::string member_path,
                                     std::string sha256, std::uint64_t size) {
    return {std::move(relative_path), ExpectedDigest{DigestKind::Sha256, std::move(sha256)}, size,
            ArchiveMemberSource{std::move(archive_url), std::move(archive_sha256), archive_size,
                                format, std::move(member_path)}};
}

// A 100-byte member of a 900-byte archive counts as 900. Two members of one archive count it
// twice, matching the staging code, which downloads it for each asset.
std::uint64_t ModelBundleAssetSpec::transferred_bytes() const {
    if (const auto* archive = std::get_if<ArchiveMemberSource>(&source)) {
        return archive->archive_size;
    }
    return size;
}

} // namespace tarn::models::bundles
