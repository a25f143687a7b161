#include "sync/commands.hpp"

#include <cstdint>
#include <vector>

#include "sync/operations.hpp"

namespace tarn {

namespace {

using boost::asio::awaitable;
using command_registry::Args;
using command_registry::CommandResult;
using sync_apply::queue::QueuedChangeMatch;
using sync_apply::types::SyncApplyPayload;

template <class T> CommandResult to_command_result(Result<T> result) {
    if (!result) {
        return fail(std::move(result.error()));
    }
    if constexpr (std::is_void_v<T>) {
        return Json(nullptr);
    } else {
        return json::write(*result);
    }
}

// Runs `work` (given the application's folders) on the blocking pool and encodes its answer.
// Jobs and works capture by reference only: the caller awaits them, and g++ 12 copies some
// temporaries of a co_await expression bitwise, which breaks objects that point into
// themselves (short strings, maps).
template <class Work> awaitable<CommandResult> run_sync_work(const Args& args, const Work& work) {
    return args.app().runtime().run_blocking(
        [&args, &work] { return to_command_result(work(args.app().paths())); });
}

} // namespace

void add_sync_apply_commands(command_registry::Registry& registry) {
    registry.add_async("sync_set_last_pulled_cursor", [](Args args) -> awaitable<CommandResult> {
        TARN_CO_TRY(cursor, args.required<std::int64_t>("cursor"));
        co_return co_await run_sync_work(args, [cursor](const auto& paths) {
            return sync_apply::sync_set_last_pulled_cursor(paths, cursor);
        });
    });
    registry.add_async("sync_get_last_pulled_cursor", [](Args args) -> awaitable<CommandResult> {
        co_return co_await run_sync_work(
            args, [](const auto& paths) { return sync_apply::sync_get_last_pulled_cursor(paths); });
    });
    registry.add_async("sync_clear_all_queued_changes", [](Args args) -> awaitable<CommandResult> {
        co_return co_await run_sync_work(args, [](const auto& paths) {
            return sync_apply::sync_clear_all_queued_changes(paths);
        });
    });
    registry.add_async("sync_clear_queued_changes", [](Args args) -> awaitable<CommandResult> {
        TARN_CO_TRY(changes, args.required<std::vector<QueuedChangeMatch>>("changes"));
        co_return co_await run_sync_work(args, [&changes](const auto& paths) {
            return sync_apply::sync_clear_queued_changes(paths, changes);
        });
    });
    registry.add_async("sync_get_queued_change_status", [](Args args) -> awaitable<CommandResult> {
        co_return co_await run_sync_work(args, [](const auto& paths) {
            return sync_apply::sync_get_queued_change_status(paths);
        });
    });
    registry.add_async("sync_has_queued_changes", [](Args args) -> awaitable<CommandResult> {
        co_return co_await run_sync_work(
            args, [](const auto& paths) { return sync_apply::sync_has_queued_changes(paths); });
    });
    registry.add_async("sync_get_queued_changes", [](Args args) -> awaitable<CommandResult> {
        TARN_CO_TRY(limit, args.required<std::int64_t>("limit"));
        co_return co_await run_sync_work(args, [limit](const auto& paths) {
            return sync_apply::sync_get_queued_changes(paths, limit);
        });
    });
    registry.add_async("sync_collect_snapshot", [](Args args) -> awaitable<CommandResult> {
        co_return co_await run_sync_work(
            args, [](const auto& paths) { return sync_apply::sync_collect_snapshot(paths); });
    });
    registry.add_async("sync_apply_manifest", [](Args args) -> awaitable<CommandResult> {
        TARN_CO_TRY(payload, args.required<SyncApplyPayload>("payload"));
        TARN_CO_TRY(cursor, args.required<std::int64_t>("cursor"));
        co_return co_await run_sync_work(args, [&payload, cursor](const auto& paths) {
            return sync_apply::sync_apply_manifest(paths, payload, cursor);
        });
    });
}

} // namespace tarn
