#include "turns/checkpoints/commands.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "commands/command_names.hpp"
#include "turns/checkpoints/operations.hpp"

namespace tarn::turns::checkpoints {

namespace {

namespace asio = boost::asio;
using namespace commands::names;

template <class Work> asio::awaitable<std::invoke_result_t<Work&>> call(Work& work) {
    co_return work();
}

// Runs `work` on the blocking pool and encodes its answer. The work is passed by reference:
// g++ 12 may destroy class-type temporaries of a co_await expression twice.
template <class Work> asio::awaitable<CommandResult> off_thread(const Args& args, Work& work) {
    auto result = co_await asio::co_spawn(args.app().runtime().blocking_pool().get_executor(),
                                          call(work), asio::use_awaitable);
    co_return to_command_result(std::move(result));
}

// A command on the checkpoint of one turn, named by its conversation and turn.
template <auto operation> asio::awaitable<CommandResult> turn_command(Args args) {
    TARN_CO_TRY(conversation_id, args.required<std::string>("conversationId"));
    TARN_CO_TRY(turn_id, args.required<std::string>("turnId"));
    auto work = [&] { return operation(args.app().paths(), conversation_id, turn_id); };
    co_return co_await off_thread(args, work);
}

} // namespace

void add_commands(commands::Registry& registry) {
    registry.add_async("checkpoint_turn_files", [](Args args) -> asio::awaitable<CommandResult> {
        TARN_CO_TRY(conversation_id, args.required<std::string>("conversationId"));
        TARN_CO_TRY(turn_id, args.required<std::string>("turnId"));
        TARN_CO_TRY(paths, args.required<std::vector<std::string>>("paths"));
        TARN_CO_TRY(workspace_root, args.optional<std::string>("workspaceRoot"));
        auto work = [&] {
            return checkpoint_turn_files(args.app().paths(), conversation_id, turn_id, paths,
                                         workspace_root);
        };
        co_return co_await off_thread(args, work);
    });
    registry.add_async("restore_turn_checkpoint", turn_command<restore_turn_checkpoint>);
    registry.add_async("turn_checkpoint_file_count", turn_command<turn_checkpoint_file_count>);
}

} // namespace tarn::turns::checkpoints
