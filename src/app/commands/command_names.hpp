#pragma once

#include "app/commands/registry.hpp"

// The registry's names that every folder's command table uses, brought in with
// `using namespace command_names;`.
namespace tarn::command_names {

using command_registry::Args;
using command_registry::CommandResult;
using command_registry::to_command_result;

} // namespace tarn::command_names
