/*
 * Reads what is installed from disk alone, with the metadata and the program checked
 * independently, so either can be present without the other.
 */
#include "context_saver/local.hpp"

#include <system_error>

#include "context_saver/storage.hpp"
#include "platform/fs/read_file.hpp"

namespace tarn::context_saver::local {

LocalContextSaverStatus load_local_status(const std::filesystem::path& dir) {
    LocalContextSaverStatus status;
    if (auto text = platform::fs::read_file(storage::metadata_path(dir))) {
        if (auto metadata = read_record<InstalledContextSaverMetadata>(*text)) {
            status.metadata = std::move(*metadata);
        }
    }
    std::error_code error;
    // Looks at the link itself, so a dangling link counts as installed; a failed lookup counts as
    // not installed.
    status.installed =
        std::filesystem::exists(std::filesystem::symlink_status(storage::binary_path(dir), error));
    return status;
}

} // namespace tarn::context_saver::local
