/*
 * Registers three commands that each pass one boolean to a setter of the shared sync state. A
 * table pairs command name, argument name and setter, and one coroutine serves all its rows: it
 * fetches the state and the argument, awaits the setter and answers JSON null.
 */
#include "database/write_gate/commands.hpp"

#include <array>
#include <string_view>

#include "commands/command_names.hpp"
#include "database/write_gate/sync_runtime.hpp"

namespace tarn::database::write_gate {

namespace {

using boost::asio::awaitable;
using namespace commands::names;

// A command that sets one gate from its one boolean argument.
struct GateCommand {
    std::string_view name;
    std::string_view argument;
    awaitable<void> (*set)(SyncRuntimeState& state, bool value);
};

constexpr std::array kGateCommands{
    GateCommand{"sync_set_database_ready", "ready",
                [](SyncRuntimeState& state, bool ready) -> awaitable<void> {
                    state.set_database_ready(ready);
                    co_return;
                }},
    GateCommand{"sync_set_background_work_enabled", "enabled",
                [](SyncRuntimeState& state, bool enabled) -> awaitable<void> {
                    state.set_background_work_enabled(enabled);
                    co_return;
                }},
    GateCommand{"sync_set_database_write_pause", "active",
                [](SyncRuntimeState& state, bool active) { return state.set_write_pause(active); }},
};

awaitable<CommandResult> set_gate(const GateCommand& gate, Args args) {
    TARN_CO_TRY(state, args.state<SyncRuntimeState>("state"));
    TARN_CO_TRY(value, args.required<bool>(gate.argument));
    co_await gate.set(*state, value);
    co_return Json(nullptr);
}

} // namespace

void add_commands(commands::Registry& registry) {
    for (const auto& gate : kGateCommands) {
        // The captured reference stays valid after this function returns, since the table has
        // static storage.
        registry.add_async(std::string(gate.name),
                           [&gate](Args args) { return set_gate(gate, std::move(args)); });
    }
}

} // namespace tarn::database::write_gate
