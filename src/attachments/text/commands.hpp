#pragma once

#include "commands/registry.hpp"

namespace tarn::attachments::text {

// attachment_prepare_text_file_from_path, attachment_prepare_text_file_from_base64,
// attachment_prepare_text_file_from_bytes, attachment_read_stored_text.
void add_commands(commands::Registry& registry);

} // namespace tarn::attachments::text
