/*
 * Registers two commands that read and replace the sender groups held in the one managed
 * SenderPolicyState. Each handler fetches that state first, and replace_groups does the cleaning,
 * so the raw list goes straight through.
 */
#include "policies/senders/commands.hpp"

#include "commands/command_names.hpp"
#include "policies/senders/state.hpp"

namespace tarn::policies::senders {

using namespace commands::names;

void add_commands(commands::Registry& registry) {
    registry.add_async("get_sender_group_policy",
                       [](Args args) -> boost::asio::awaitable<CommandResult> {
                           TARN_CO_TRY(state, args.state<SenderPolicyState>("state"));
                           co_return json::write(state->list_groups());
                       });
    registry.add_async(
        "set_sender_group_policy", [](Args args) -> boost::asio::awaitable<CommandResult> {
            TARN_CO_TRY(state, args.state<SenderPolicyState>("state"));
            // The whole list is read before the state is touched.
            TARN_CO_TRY(groups, args.required<std::vector<SenderGroupPolicy>>("groups"));
            state->replace_groups(std::move(groups));
            co_return Json(nullptr);
        });
}

} // namespace tarn::policies::senders
