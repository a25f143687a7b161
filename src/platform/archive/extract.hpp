#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "platform/archive/limits.hpp"
#include "platform/result.hpp"

namespace tarn::platform::archive {

// Why an extraction stopped: the archive could not be opened or read as one, or an entry could
// not be read or written.
struct ExtractFailure {
    enum class Stage { Open, Extract };
    Stage stage;
    std::string cause;
};

// An archive whose format its caller knows: only that format is then read.
enum class ArchiveFormat { Zip, TarGz, TarZst };

// Unpacks a tar (plain, gzip, bzip2, xz or zstd) or zip archive into the existing folder
// `destination`, overwriting files of the same names and keeping the stored modification times
// and permission bits (at most 0777, less this process's umask). Every write is held beneath
// the folder: an entry named by an absolute path or with a ".." component, a name more than 128
// components deep, a link whose target is absolute or has a ".." component, and any kind other
// than folders, regular files and links ends the extraction with a failure that names the entry.
// Going past one of `limits` ends it too, with ExtractBudget's text (after "{name}: " of the file
// whose bytes went past). The archive is unpacked into a
// hidden folder inside `destination` first and moved into place only when all of it was read, so
// a failed extraction leaves nothing behind.
std::expected<void, ExtractFailure> extract_archive(const std::filesystem::path& archive,
                                                    const std::filesystem::path& destination,
                                                    const ExtractLimits& limits);

// The same for an archive of the named format only; any other format fails to open.
std::expected<void, ExtractFailure> extract_archive(const std::filesystem::path& archive,
                                                    const std::filesystem::path& destination,
                                                    ArchiveFormat format,
                                                    const ExtractLimits& limits);

} // namespace tarn::platform::archive
