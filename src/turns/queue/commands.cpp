#include "turns/queue/commands.hpp"

#include <memory>

#include "turns/queue/operations.hpp"

namespace tarn::turn_queue {

namespace {

namespace asio = boost::asio;
using command_registry::Args;
using command_registry::CommandResult;

// Runs `work(manager, listener)` under the queue lock and encodes its answer once the lock is
// released. The work is passed by reference: g++ 12 may destroy class-type temporaries of a
// co_await expression twice.
template <class Work> asio::awaitable<CommandResult> with_queue(const Args& args, Work& work) {
    auto shared = args.state<SharedTurnQueue>("state");
    if (!shared) {
        co_return fail(std::move(shared.error()));
    }
    auto queue = co_await (*shared)->lock();
    const SnapshotListener listener = [app = args.app()](const TurnQueueSnapshot& snapshot) {
        emit_snapshot(app, snapshot);
    };
    auto result = work(*queue, listener);
    queue.unlock();
    if (!result) {
        co_return fail(std::move(result.error()));
    }
    co_return json::write(*result);
}

// Lifts a reading command that cannot fail into the same shape.
template <class T> Result<T> answer(T value) {
    return value;
}

} // namespace

Status manage_turn_queue(const platform::shell::AppHandle& app) {
    auto manager = TurnQueueManager::create(app.paths());
    if (!manager) {
        return fail(std::move(manager.error()));
    }
    app.manage(std::make_shared<SharedTurnQueue>(app.runtime().executor(), std::move(*manager)));
    return {};
}

void add_turn_queue_commands(command_registry::Registry& registry) {
    registry.add_async("turn_queue_submit", [](Args args) -> asio::awaitable<CommandResult> {
        TARN_CO_TRY(conversation_id, args.required<std::string>("conversationId"));
        TARN_CO_TRY(content, args.required<std::string>("content"));
        TARN_CO_TRY(mode, args.required<TurnInputMode>("mode"));
        TARN_CO_TRY(metadata, args.optional<TurnQueueItemMetadata>("metadata"));
        auto work = [&](TurnQueueManager& manager, const SnapshotListener& listener) {
            return turn_queue_submit(manager, listener, conversation_id, content, mode, metadata);
        };
        co_return co_await with_queue(args, work);
    });
    registry.add_async("turn_queue_begin", [](Args args) -> asio::awaitable<CommandResult> {
        TARN_CO_TRY(conversation_id, args.required<std::string>("conversationId"));
        TARN_CO_TRY(turn_id, args.required<std::string>("turnId"));
        auto work = [&](TurnQueueManager& manager, const SnapshotListener& listener) {
            return turn_queue_begin(manager, listener, conversation_id, turn_id);
        };
        co_return co_await with_queue(args, work);
    });
    registry.add_async("turn_queue_drain_steers", [](Args args) -> asio::awaitable<CommandResult> {
        TARN_CO_TRY(conversation_id, args.required<std::string>("conversationId"));
        TARN_CO_TRY(turn_id, args.required<std::string>("turnId"));
        auto work = [&](TurnQueueManager& manager, const SnapshotListener& listener) {
            return turn_queue_drain_steers(manager, listener, conversation_id, turn_id);
        };
        co_return co_await with_queue(args, work);
    });
    registry.add_async("turn_queue_finish", [](Args args) -> asio::awaitable<CommandResult> {
        TARN_CO_TRY(conversation_id, args.required<std::string>("conversationId"));
        TARN_CO_TRY(turn_id, args.required<std::string>("turnId"));
        auto work = [&](TurnQueueManager& manager, const SnapshotListener& listener) {
            return turn_queue_finish(manager, listener, conversation_id, turn_id);
        };
        co_return co_await with_queue(args, work);
    });
    registry.add_async("turn_queue_peek", [](Args args) -> asio::awaitable<CommandResult> {
        TARN_CO_TRY(conversation_id, args.required<std::string>("conversationId"));
        auto work = [&](TurnQueueManager& manager, const SnapshotListener&) {
            return answer(turn_queue_peek(manager, conversation_id));
        };
        co_return co_await with_queue(args, work);
    });
    registry.add_async("turn_queue_ack", [](Args args) -> asio::awaitable<CommandResult> {
        TARN_CO_TRY(conversation_id, args.required<std::string>("conversationId"));
        TARN_CO_TRY(item_id, args.required<std::string>("itemId"));
        auto work = [&](TurnQueueManager& manager, const SnapshotListener& listener) {
            return turn_queue_ack(manager, listener, conversation_id, item_id);
        };
        co_return co_await with_queue(args, work);
    });
    registry.add_async("turn_queue_update", [](Args args) -> asio::awaitable<CommandResult> {
        TARN_CO_TRY(conversation_id, args.required<std::string>("conversationId"));
        TARN_CO_TRY(item_id, args.required<std::string>("itemId"));
        TARN_CO_TRY(content, args.required<std::string>("content"));
        auto work = [&](TurnQueueManager& manager, const SnapshotListener& listener) {
            return turn_queue_update(manager, listener, conversation_id, item_id, content);
        };
        co_return co_await with_queue(args, work);
    });
    registry.add_async("turn_queue_delete", [](Args args) -> asio::awaitable<CommandResult> {
        TARN_CO_TRY(conversation_id, args.required<std::string>("conversationId"));
        TARN_CO_TRY(item_id, args.required<std::string>("itemId"));
        auto work = [&](TurnQueueManager& manager, const SnapshotListener& listener) {
            return turn_queue_delete(manager, listener, conversation_id, item_id);
        };
        co_return co_await with_queue(args, work);
    });
    registry.add_async("turn_queue_promote", [](Args args) -> asio::awaitable<CommandResult> {
        TARN_CO_TRY(conversation_id, args.required<std::string>("conversationId"));
        TARN_CO_TRY(item_id, args.required<std::string>("itemId"));
        TARN_CO_TRY(mode, args.required<TurnInputMode>("mode"));
        auto work = [&](TurnQueueManager& manager, const SnapshotListener& listener) {
            return turn_queue_promote(manager, listener, conversation_id, item_id, mode);
        };
        co_return co_await with_queue(args, work);
    });
    registry.add_async("turn_queue_cancel_steer", [](Args args) -> asio::awaitable<CommandResult> {
        TARN_CO_TRY(conversation_id, args.required<std::string>("conversationId"));
        TARN_CO_TRY(item_id, args.required<std::string>("itemId"));
        auto work = [&](TurnQueueManager& manager, const SnapshotListener& listener) {
            return turn_queue_cancel_steer(manager, listener, conversation_id, item_id);
        };
        co_return co_await with_queue(args, work);
    });
    registry.add_async("turn_queue_snapshot", [](Args args) -> asio::awaitable<CommandResult> {
        TARN_CO_TRY(conversation_id, args.required<std::string>("conversationId"));
        auto work = [&](TurnQueueManager& manager, const SnapshotListener&) {
            return answer(turn_queue_snapshot(manager, conversation_id));
        };
        co_return co_await with_queue(args, work);
    });
    registry.add_async("turn_queue_snapshots", [](Args args) -> asio::awaitable<CommandResult> {
        auto work = [](TurnQueueManager& manager, const SnapshotListener&) {
            return answer(turn_queue_snapshots(manager));
        };
        co_return co_await with_queue(args, work);
    });
}

} // namespace tarn::turn_queue
