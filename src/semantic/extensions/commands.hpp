#pragma once

#include "commands/registry.hpp"

namespace tarn::semantic::extensions {

// extension_semantic_search_upsert, _search, _delete, _clear and _delete_extension.
void add_commands(commands::Registry& registry);

} // namespace tarn::semantic::extensions
