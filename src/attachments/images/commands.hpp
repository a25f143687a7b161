#pragma once

#include "commands/registry.hpp"

namespace tarn::attachments::images {

// attachment_prepare_image_file_from_path, attachment_prepare_image_file_from_base64,
// attachment_prepare_image_file_from_bytes, attachment_read_stored_image_preview,
// attachment_read_stored_image, attachment_read_image_file_from_path.
void add_commands(commands::Registry& registry);

} // namespace tarn::attachments::images
