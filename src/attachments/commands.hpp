#pragma once

#include "commands/registry.hpp"

namespace tarn::attachments {

// attachment_delete_stored_file.
void add_commands(commands::Registry& registry);

} // namespace tarn::attachments
