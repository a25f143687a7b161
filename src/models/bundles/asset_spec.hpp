#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

// One file of a verified model bundle, before and after it is fetched.
namespace tarn::models::bundles {

// The archive kinds a member may come from; the extractor tells them apart by their bytes.
enum class ArchiveFormat { Zip, TarGz, TarZst };

// What a file's bytes are checked against: their SHA-256, or, for a file a model hub keeps in git
// itself and lists only by its git blob id, that id.
enum class DigestKind { Sha256, GitBlob };

struct ExpectedDigest {
    DigestKind kind = DigestKind::Sha256;
    std::string hex; // 64 (SHA-256) or 40 (git blob id) lower-case hexadecimal digits
};

// "sha256" or "git_blob_sha1", as records name the kind.
std::string_view digest_kind_name(DigestKind kind);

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
    ExpectedDigest digest;
    std::uint64_t size = 0;
    std::variant<DirectSource, ArchiveMemberSource> source;

    // A file checked against its SHA-256 (64 lower-case hexadecimal digits).
    static ModelBundleAssetSpec direct(std::string relative_path, std::string url,
                                       std::string sha256, std::uint64_t size);
    static ModelBundleAssetSpec direct(std::string relative_path, std::string url,
                                       ExpectedDigest digest, std::uint64_t size);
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
    ExpectedDigest verified; // what the bytes were checked against
};

} // namespace tarn::models::bundles
