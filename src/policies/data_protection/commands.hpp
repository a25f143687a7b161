#pragma once

#include "commands/registry.hpp"

namespace tarn::policies::data_protection {

// data_protection_status, data_protection_redact_text.
void add_commands(commands::Registry& registry);

} // namespace tarn::policies::data_protection
