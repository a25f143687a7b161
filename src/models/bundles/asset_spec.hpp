#pragma once

#include <cstdint>
#include <string>
#include <variant>

// One file of a verified model bundle, before and after it is fetched.
namespace tarn::models::bundles {

// The archive kinds a member may come from; the extractor tells them apart by their bytes.
enum class ArchiveFormat { Zip, TarGz, TarZst };

struct DirectSource {
    std::string url;
};

struct ArchiveMemberSource {
    std::string archive_url;
    std::string archive_sha256;
    std::uint64_t archive_size = 0;
    ArchiveFormat archive_format = ArchiveFormat::TarGz;
    std::string member_path;
};

struct ModelBundleAssetSpec {
    std::string relative_path; // "/"-separated, inside the bundle folder
    std::string sha256;        // 64 lower-case hexadecimal digits
    std::uint64_t size = 0;
    std::variant<DirectSource, ArchiveMemberSource> source;

    static ModelBundleAssetSpec direct(std::string relative_path, std::string url,
                                       std::string sha256, std::uint64_t size);
    static ModelBundleAssetSpec archive_member(std::string relative_path, std::string archive_url,
                                               std::string archive_sha256,
                                               std::uint64_t archive_size, ArchiveFormat format,
                                               std::string member_path, std::string sha256,
                                               std::uint64_t size);

    // The bytes this asset moves over the network: the file's, or its archive's.
    std::uint64_t transferred_bytes() const;
};

struct ModelBundleAssetRecord {
    std::string relative_path;
    std::string sha256; // as computed
    std::uint64_t size = 0;
};

} // namespace tarn::models::bundles
