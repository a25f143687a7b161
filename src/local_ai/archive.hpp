#pragma once

#include <filesystem>
#include <string_view>

#include "platform/archive/extract.hpp"
#include "platform/result.hpp"

// Unpacking a runtime release and finding its server inside.
namespace tarn::local_ai {

using platform::archive::ArchiveFormat;

// Unpacks into `destination`, refusing entries that would leave it, links pointing out of it
// and archives past the size, entry or ratio limits of a runtime release. Errors: "Failed to
// open {format} archive: {cause}", "Failed to extract {format} archive: {cause}" (tar.gz,
// tar.zst), "Failed to read zip archive: {cause}" (zip).
Status extract_runtime_archive(const std::filesystem::path& archive,
                               const std::filesystem::path& destination, ArchiveFormat format);

// The first regular file named `name` at most 6 levels below `root` (links not followed).
// Error: "Could not find {name} in extracted archive".
Result<std::filesystem::path> find_ollama_binary(const std::filesystem::path& root,
                                                 std::string_view name);

// The folder of that file. Errors: "Could not find {name} in downloaded local AI archive.",
// "Local AI archive has an invalid layout.".
Result<std::filesystem::path> find_llamacpp_binary_dir(const std::filesystem::path& root,
                                                       std::string_view name);

} // namespace tarn::local_ai
