/*
 * Gives a checked file its id, folder and place on disk, then builds its record. The path comes
 * first because obtaining it also creates the folder the write needs. The record is built after
 * the write has succeeded, so a failed write yields an error and no record.
 */
#include "attachments/store.hpp"

#include <system_error>

#include <fmt/format.h>

#include "attachments/naming.hpp"
#include "attachments/storage.hpp"
#include "platform/crypto/sha256.hpp"
#include "platform/fs/atomic_write.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::attachments {

Result<PreparedAttachment> store_attachment(const platform::shell::AppPaths& paths,
                                            CheckedAttachment checked, std::string_view bytes) {
    std::string id = new_attachment_id();
    TARN_TRY(path, attachment_storage_path(paths, id, checked.display_name));
    if (auto written = platform::fs::write_file_atomic(path, bytes); !written) {
        // The attachment's folder ("." and ".." names included) is the path's parent.
        std::error_code ignored;
        // Not recursive, so a folder that still holds something stays. Its own error is dropped,
        // leaving the write's error to be reported.
        std::filesystem::remove(path.parent_path(), ignored);
        // The format text is known only at run time, so fmt cannot check it when compiling; it
        // must be a valid format string with one placeholder.
        return fail(fmt::format(fmt::runtime(checked.save_failure), written.error()));
    }
    return PreparedAttachment{
        .id = std::move(id),
        .kind = std::move(checked.kind),
        .source = std::move(checked.source),
        .filename = std::move(checked.display_name),
        .mime_type = std::move(checked.mime_type),
        .size_bytes = bytes.size(),
        .storage_path = platform::text::replace_invalid_utf8(path.string()),
        .sha256 = platform::crypto::sha256_hex(bytes),
        .metadata = std::move(checked.metadata),
    };
}

} // namespace tarn::attachments
