/*
 * Registers the sync commands by name and connects each to its function in the operations layer. A
 * handler decodes its arguments from Args, then awaits run_sync_work, which runs the function on
 * the blocking pool and turns its result into a CommandResult. Commands without arguments share
 * one template and one table, while the others have a handler of their own.
 */
#include "sync/commands.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_names.hpp"
#include "sync/operations.hpp"

namespace tarn::sync {

namespace {

using boost::asio::awaitable;
using namespace commands::names;
using queue::QueuedChangeMatch;
// Runs `work` (given the application's folders) on the blocking pool and encodes its answer.
// Jobs and works capture by reference only: the caller awaits them, and g++ 12 copies some
// temporaries of a co_await expression bitwise, which breaks objects that point into
// themselves (short strings, maps).
template <class Work> awaitable<CommandResult> run_sync_work(const Args& args, const Work& work) {
    // This is a plain function that hands on the pool's awaitable, not a coroutine, so args and
    // work remain references to the caller's objects. Both must live until the awaitable has
    // finished.
    return args.app().runtime().run_blocking(
        [&args, &work] { return to_command_result(work(args.app().paths())); });
}

// A command whose work needs nothing but the application's folders.
template <auto work> awaitable<CommandResult> paths_command(Args args) {
    // The template argument is a pointer value without storage of its own, so it is put in a local
    // that lives in the coroutine frame while run_sync_work refers to it.
    const auto function = work;
    co_return co_await run_sync_work(args, function);
}

struct PathsCommand {
    std::string_view name;
    awaitable<CommandResult> (*run)(Args args);
};

// A function fits here when it takes nothing but the folders; one that needs an argument gets a
// handler in add_commands.
constexpr std::array kPathsCommands{
    PathsCommand{"sync_get_last_pulled_cursor", paths_command<sync_get_last_pulled_cursor>},
    PathsCommand{"sync_clear_all_queued_changes", paths_command<sync_clear_all_queued_changes>},
    PathsCommand{"sync_get_queued_change_status", paths_command<sync_get_queued_change_status>},
    PathsCommand{"sync_has_queued_changes", paths_command<sync_has_queued_changes>},
    PathsCommand{"sync_collect_snapshot", paths_command<sync_collect_snapshot>},
};

} // namespace

void add_commands(commands::Registry& registry) {
    for (const auto& command : kPathsCommands) {
        registry.add_async(std::string(command.name), command.run);
    }
    // The handlers capture nothing and take args by value, so what they use after a suspension
    // lies in the coroutine frame and not in a lambda object.
    registry.add_async("sync_set_last_pulled_cursor", [](Args args) -> awaitable<CommandResult> {
        TARN_CO_TRY(cursor, args.required<std::int64_t>("cursor"));
        // Copying cursor into the work is harmless, because an integer never points into itself.
        co_return co_await run_sync_work(args, [cursor](const auto& paths) {
            return sync_set_last_pulled_cursor(paths, cursor);
        });
    });
    registry.add_async("sync_clear_queued_changes", [](Args args) -> awaitable<CommandResult> {
        TARN_CO_TRY(changes, args.required<std::vector<QueuedChangeMatch>>("changes"));
        // The vector is a local of this coroutine and outlives the await, so the work can view it
        // as a span without a copy.
        co_return co_await run_sync_work(args, [&changes](const auto& paths) {
            return sync_clear_queued_changes(paths, changes);
        });
    });
    registry.add_async("sync_get_queued_changes", [](Args args) -> awaitable<CommandResult> {
        TARN_CO_TRY(limit, args.required<std::int64_t>("limit"));
        co_return co_await run_sync_work(
            args, [limit](const auto& paths) { return sync_get_queued_changes(paths, limit); });
    });
    registry.add_async("sync_get_object_cursor", [](Args args) -> awaitable<CommandResult> {
        TARN_CO_TRY(digest, args.required<std::string>("objectSha256"));
        co_return co_await run_sync_work(
            args, [&digest](const auto& paths) { return sync_get_object_cursor(paths, digest); });
    });
    registry.add_async("sync_record_object", [](Args args) -> awaitable<CommandResult> {
        TARN_CO_TRY(digest, args.required<std::string>("objectSha256"));
        TARN_CO_TRY(cursor, args.required<std::int64_t>("cursor"));
        co_return co_await run_sync_work(args, [&digest, cursor](const auto& paths) {
            return sync_record_object(paths, digest, cursor);
        });
    });
    registry.add_async("sync_apply_manifest", [](Args args) -> awaitable<CommandResult> {
        TARN_CO_TRY(payload, args.required<SyncApplyPayload>("payload"));
        TARN_CO_TRY(cursor, args.required<std::int64_t>("cursor"));
        co_return co_await run_sync_work(args, [&payload, cursor](const auto& paths) {
            return sync_apply_manifest(paths, payload, cursor);
        });
    });
}

} // namespace tarn::sync
