/*
 * Registers the two commands that read and replace the mount allowlist; both work on the shared
 * MountPolicyState, the reader answering with the allowlist as JSON and the writer with null.
 */
#include "policies/mount/commands.hpp"

#include "commands/command_names.hpp"
#include "policies/mount/state.hpp"

namespace tarn::policies::mount {

namespace {

using namespace commands::names;

}  // namespace

void add_commands(commands::Registry& registry) {
    registry.add_async("get_mount_allowlist",
                       [](Args args) -> boost::asio::awaitable<CommandResult> {
                           TARN_CO_TRY(state, args.state<MountPolicyState>("state"));
                           co_return json::write(state->current_allowlist());
                       });
    registry.add_async("set_mount_allowlist",
                       [](Args args) -> boost::asio::awaitable<CommandResult> {
                           TARN_CO_TRY(state, args.state<MountPolicyState>("state"));
                           // The argument is taken before the state is touched, so a call that
                           // fails here leaves the allowlist in force as it was.
                           TARN_CO_TRY(allowlist, args.required<MountAllowlist>("allowlist"));
                           state->replace_allowlist(std::move(allowlist));
                           co_return Json(nullptr);
                       });
}

}  // namespace tarn::policies::mount
