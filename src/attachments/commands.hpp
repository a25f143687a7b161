#pragma once

#include "attachments/preparation.hpp"
#include "commands/registry.hpp"

namespace tarn::attachments {

// attachment_delete_stored_file.
void add_commands(commands::Registry& registry);

// The handlers of one kind's `_from_path`, `_from_base64` and `_from_bytes` commands, each
// reading its `input` argument; the kind's folder registers them under their names.
struct PreparationCommands {
    commands::AsyncCommand from_path;
    commands::AsyncCommand from_base64;
    commands::AsyncCommand from_bytes;
};
PreparationCommands preparation_commands(Preparation kind);

} // namespace tarn::attachments
