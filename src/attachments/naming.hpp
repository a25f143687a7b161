#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace tarn::attachments {

// The display name: the last piece of `name` split on "/" and "\", trimmed of white space on
// both sides (before and after the split). May be empty.
std::string basename(std::string_view name);

// "drop", "paste", "upload" or "tool_output" exactly; none gives "upload".
Result<std::string> validate_source(const std::optional<std::string>& source);

// The stored file's name: ASCII letters and digits and " ()-._" kept, every other character one
// "_", at most 160 characters; "attachment.txt" when that leaves nothing but spaces.
std::string sanitize_storage_name(std::string_view display_name);

// "att_" and a fresh random UUID version 4.
std::string new_attachment_id();

// The last component of a path the user chose, or none when it has no usable one (empty, the
// root, ending in "..", or not valid UTF-8).
std::optional<std::string> chosen_file_name(std::string_view path);

} // namespace tarn::attachments
