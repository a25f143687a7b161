/*
 * Declares the hook that adds the classifier's command to a registry.
 */
#pragma once

#include "commands/registry.hpp"

namespace tarn::models::classifier {

void add_commands(commands::Registry& registry);

} // namespace tarn::models::classifier
