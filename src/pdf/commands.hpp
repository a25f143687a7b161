#pragma once

#include "commands/registry.hpp"

namespace tarn::pdf {

// tool_pdf_parse: copies the mount allowlist and parses or renders on the blocking pool.
void add_commands(commands::Registry& registry);

} // namespace tarn::pdf
