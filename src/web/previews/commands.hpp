#pragma once

#include "commands/registry.hpp"

namespace tarn::web::previews {

// tool_enrich_search_lens_sources: fills the first five search sources from their pages.
void add_commands(commands::Registry& registry);

} // namespace tarn::web::previews
