#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "attachments/records.hpp"
#include "platform/result.hpp"
#include "platform/shell/paths.hpp"

namespace tarn::attachments::text {

inline constexpr std::size_t kMaxTextBytes = 5 * 1024 * 1024;

inline constexpr std::string_view kChooseTextFile = "Choose a text file.";
inline constexpr std::string_view kTextReadFailure = "Could not read file: {}";

// Checks a text file, stores its copy and answers its record.
Result<PreparedAttachment> prepare_text_attachment(const platform::shell::AppPaths& paths,
                                                   std::string_view name,
                                                   std::optional<std::string> mime_type,
                                                   const std::optional<std::string>& source,
                                                   std::string bytes);

// The stored copy at `storage_path` as text.
Result<std::string> read_stored_text(std::string_view storage_path);

} // namespace tarn::attachments::text
