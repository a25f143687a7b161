#pragma once

#include "commands/registry.hpp"

namespace tarn::skills::github_install {

// tool_install_skill_from_github.
void add_commands(commands::Registry& registry);

} // namespace tarn::skills::github_install
