#pragma once

#include "commands/registry.hpp"

// The registry's names that every folder's command table uses, brought in with
// `using namespace commands::names;`.
namespace tarn::commands::names {

using commands::Args;
using commands::CommandResult;
using commands::Registry;
using commands::SyncThread;
using commands::to_command_result;

} // namespace tarn::commands::names
