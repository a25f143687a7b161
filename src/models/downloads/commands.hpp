/*
 * Declares the one call that registers the model download commands.
 */
#pragma once

#include "commands/registry.hpp"

namespace tarn::models::downloads {

void add_commands(commands::Registry& registry);

} // namespace tarn::models::downloads
