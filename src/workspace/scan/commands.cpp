#include "workspace/scan/commands.hpp"

#include "commands/command_names.hpp"
#include "workspace/scan/collect.hpp"
#include "workspace/scan/scan.hpp"

namespace tarn::workspace::scan {

namespace {

using namespace commands::names;

template <class Input, auto operation> CommandResult run_with_input(const Args& args) {
    TARN_TRY(input, args.required<Input>("input"));
    return to_command_result(operation(input));
}

} // namespace

void add_commands(commands::Registry& registry) {
    registry.add_sync("context_scout_scan", run_with_input<ContextScoutScanInput, scan_workspace>);
    registry.add_sync("context_scout_collect_files",
                      run_with_input<ContextScoutCollectFilesInput, context_scout_collect_files>);
}

} // namespace tarn::workspace::scan
