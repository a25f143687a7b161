#pragma once

#include "commands/registry.hpp"

namespace tarn::remote::pairing {

// trellin_detect_runtime, trellin_create_pairing_request, trellin_finish_pairing and
// trellin_cancel_pairing.
void add_commands(commands::Registry& registry);

} // namespace tarn::remote::pairing
