#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "attachments/records.hpp"
#include "platform/result.hpp"
#include "platform/shell/paths.hpp"

namespace tarn::attachments {

// A file that passed its kind's checks, ready to be stored.
struct CheckedAttachment {
    std::string kind;
    std::string source;
    std::string display_name;
    std::optional<std::string> mime_type;
    AttachmentMetadata metadata;
    // The kind's message for a failed write, with "{}" for the system's text.
    std::string_view save_failure;
};

// Draws a new id, writes the bytes as the attachment's stored copy (all or nothing) and answers
// its record. A failed write removes the attachment's new folder again.
Result<PreparedAttachment> store_attachment(const platform::shell::AppPaths& paths,
                                            CheckedAttachment checked, std::string_view bytes);

} // namespace tarn::attachments
