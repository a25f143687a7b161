/*
 * Registers the two context scout commands, wrapping each operation in a coroutine that reads
 * `input` from the arguments, awaits the work and converts its result into a command result.
 */
#include "workspace/scan/commands.hpp"

#include "commands/command_names.hpp"
#include "workspace/scan/collect.hpp"
#include "workspace/scan/scan.hpp"

namespace tarn::workspace::scan {

namespace {

namespace asio = boost::asio;
using namespace commands::names;

// Walks and parses on the blocking pool, away from the window's thread.
template <class Input, auto operation> asio::awaitable<CommandResult> run_with_input(Args args) {
    TARN_CO_TRY(input, args.required<Input>("input"));
    // `input` lives in the coroutine frame, which outlasts the await, so the lambda may hold it by
    // reference.
    auto result = co_await args.app().runtime().run_blocking([&input] { return operation(input); });
    co_return to_command_result(std::move(result));
}

} // namespace

void add_commands(commands::Registry& registry) {
    registry.add_async("context_scout_scan", run_with_input<ContextScoutScanInput, scan_workspace>);
    registry.add_async("context_scout_collect_files",
                       run_with_input<ContextScoutCollectFilesInput, context_scout_collect_files>);
}

} // namespace tarn::workspace::scan
