#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace tarn::skills::extension_package {

// One file of an extension package: its path relative to the package root and its bytes.
struct PackageFile {
    std::string path;
    std::string bytes;
};

// Why a package could not be read, as the interface's package codes name it.
struct PackageReadError {
    std::string code;
    std::string message;
};

using PackageRead = std::expected<std::vector<PackageFile>, PackageReadError>;

// The files of a zip package, unpacked into a fresh folder under `scratch` that is removed
// afterwards, sorted by path. The archive is at most 25 MiB, unpacks to at most 25 MiB and holds
// at most 1024 entries: the interface's package check refines counts and sizes below those.
PackageRead read_package_zip(const std::filesystem::path& archive,
                             const std::filesystem::path& scratch);

// The regular files beneath `folder` (links are not followed), under the same bounds.
PackageRead read_package_folder(const std::filesystem::path& folder);

} // namespace tarn::skills::extension_package
