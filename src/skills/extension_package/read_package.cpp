#include "skills/extension_package/read_package.hpp"

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "platform/archive/extract.hpp"
#include "platform/fs/read_file.hpp"
#include "platform/fs/removed_at_end.hpp"
#include "platform/fs/sorted_entries.hpp"
#include "platform/random/uuid.hpp"

namespace tarn::skills::extension_package {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMaxPackageBytes = 26'214'400;
constexpr std::uint64_t kMaxEntries = 1024;
// Text packages compress well; a zip bomb goes far past this.
constexpr std::uint64_t kMaxRatio = 1000;

constexpr platform::archive::ExtractLimits kLimits{
    .total_bytes = kMaxPackageBytes, .entries = kMaxEntries, .ratio = kMaxRatio};

PackageReadError zip_invalid() {
    return {"package_zip_invalid", "Extension package must be a readable zip file."};
}

PackageReadError too_large() { return {"package_too_large", "Extension package is too large."}; }

PackageReadError too_many_files() {
    return {"package_too_many_files", "Extension packages can include at most 256 files."};
}

PackageReadError from_extract_failure(const platform::archive::ExtractFailure& failure) {
    if (failure.stage == platform::archive::ExtractFailure::Stage::Open) return zip_invalid();
    if (failure.cause.find("entries") != std::string::npos) return too_many_files();
    if (failure.cause.find("unpacks to more than") != std::string::npos) return too_large();
    return {"package_path_invalid", "Package paths must be relative to the extension root."};
}

// Adds the regular files beneath `folder` to `files`, named relative to `root`.
std::expected<void, PackageReadError> collect(const fs::path& root, const fs::path& folder,
                                              std::vector<PackageFile>& files,
                                              std::uint64_t& total) {
    for (const auto& entry : platform::fs::sorted_entries(folder)) {
        if (entry.is_directory()) {
            if (auto nested = collect(root, entry.path, files, total); !nested) return nested;
            continue;
        }
        if (entry.type != fs::file_type::regular) continue;
        if (files.size() >= kMaxEntries) return std::unexpected(too_many_files());
        auto bytes = platform::fs::read_file(entry.path, kMaxPackageBytes + 1);
        if (!bytes) return std::unexpected(zip_invalid());
        total += bytes->size();
        if (total > kMaxPackageBytes) return std::unexpected(too_large());
        files.push_back({entry.path.lexically_relative(root).generic_string(), std::move(*bytes)});
    }
    return {};
}

PackageRead collect_sorted(const fs::path& root) {
    std::vector<PackageFile> files;
    std::uint64_t total = 0;
    if (auto collected = collect(root, root, files, total); !collected) {
        return std::unexpected(collected.error());
    }
    std::ranges::sort(files, {}, &PackageFile::path);
    return files;
}

} // namespace

PackageRead read_package_zip(const fs::path& archive, const fs::path& scratch) {
    std::error_code error;
    const auto size = fs::file_size(archive, error);
    if (error) return std::unexpected(zip_invalid());
    if (size > kMaxPackageBytes) return std::unexpected(too_large());
    const fs::path destination = scratch / platform::random::new_uuid_v4();
    fs::create_directories(destination, error);
    if (error) return std::unexpected(zip_invalid());
    const platform::fs::RemovedAtEnd cleanup{{destination}};
    if (auto unpacked = platform::archive::extract_archive(
            archive, destination, platform::archive::ArchiveFormat::Zip, kLimits);
        !unpacked) {
        return std::unexpected(from_extract_failure(unpacked.error()));
    }
    return collect_sorted(destination);
}

PackageRead read_package_folder(const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        return std::unexpected(PackageReadError{
            "package_folder_invalid", "Extension folder must be a readable folder."});
    }
    return collect_sorted(folder);
}

} // namespace tarn::skills::extension_package
