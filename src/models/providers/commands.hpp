#pragma once

#include "commands/registry.hpp"

namespace tarn::models::providers {

// app_list_providers and app_configure_provider (under the database write gate).
void add_commands(commands::Registry& registry);

} // namespace tarn::models::providers
