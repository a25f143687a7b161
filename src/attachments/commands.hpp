#pragma once

#include "app/commands/registry.hpp"

namespace tarn::attachments {

// attachment_delete_stored_file.
void add_commands(command_registry::Registry& registry);

} // namespace tarn::attachments
