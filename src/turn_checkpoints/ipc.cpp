/*
 * Registers the turn checkpoint commands: capturing files, restoring them and counting them. Each
 * handler reads its named arguments in its coroutine, then hands the file work to a shared helper
 * that runs it on the blocking pool and turns the outcome into a command result.
 */
#include "turn_checkpoints/ipc.hpp"

#include "turn_checkpoints/commands.hpp"

namespace tarn::turn_checkpoints {

namespace {

namespace asio = boost::asio;
using command_registry::Args;
using command_registry::CommandResult;

// Runs `work` on the blocking pool and encodes its answer.
template <class Work>
asio::awaitable<CommandResult> off_thread(const Args& args, Work work) {
    auto result = co_await args.app().runtime().run_blocking(std::move(work));
    // A failure of the work becomes the command's own failure; only a success is encoded as JSON.
    if (!result) {
        co_return fail(std::move(result.error()));
    }
    co_return json::write(*result);
}

}  // namespace

void add_turn_checkpoint_commands(command_registry::Registry& registry) {
    registry.add_async("checkpoint_turn_files", [](Args args) -> asio::awaitable<CommandResult> {
        TARN_CO_TRY(conversation_id, args.required<std::string>("conversationId"));
        TARN_CO_TRY(turn_id, args.required<std::string>("turnId"));
        TARN_CO_TRY(paths, args.required<std::vector<std::string>>("paths"));
        TARN_CO_TRY(workspace_root, args.optional<std::string>("workspaceRoot"));
        // The work refers to the arguments by reference. They live in this coroutine's frame,
        // which stays suspended until the helper is done, so the work must not outlive the
        // `co_await`. The application paths are copied into the lambda before it is handed over.
        co_return co_await off_thread(args, [&, app_paths = args.app().paths()] {
            return checkpoint_turn_files(app_paths, conversation_id, turn_id, paths,
                                         workspace_root);
        });
    });
    registry.add_async("restore_turn_checkpoint", [](Args args) -> asio::awaitable<CommandResult> {
        TARN_CO_TRY(conversation_id, args.required<std::string>("conversationId"));
        TARN_CO_TRY(turn_id, args.required<std::string>("turnId"));
        co_return co_await off_thread(args, [&, app_paths = args.app().paths()] {
            return restore_turn_checkpoint(app_paths, conversation_id, turn_id);
        });
    });
    registry.add_async("turn_checkpoint_file_count",
                       [](Args args) -> asio::awaitable<CommandResult> {
        TARN_CO_TRY(conversation_id, args.required<std::string>("conversationId"));
        TARN_CO_TRY(turn_id, args.required<std::string>("turnId"));
        co_return co_await off_thread(args, [&, app_paths = args.app().paths()] {
            return turn_checkpoint_file_count(app_paths, conversation_id, turn_id);
        });
    });
}

}  // namespace tarn::turn_checkpoints
