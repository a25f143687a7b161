/*
 * Puts the turn queue operations behind named asynchronous commands. A command decodes its
 * arguments, wraps them in a small callable and hands that to with_queue, which takes the shared
 * queue's lock, runs the callable and turns its answer into a CommandResult. Commands that need
 * just a conversation and one id come from a table; the others are registered one by one because
 * their arguments differ.
 */
#include "turns/queue/commands.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_names.hpp"
#include "turns/queue/operations.hpp"

namespace tarn::turns::queue {

namespace {

using boost::asio::awaitable;
using namespace commands::names;

// Runs `work(manager, listener)` under the queue lock and encodes its answer once the lock is
// released. The work is passed by reference: g++ 12 may destroy class-type temporaries of a
// co_await expression twice.
template <class Work> awaitable<CommandResult> with_queue(const Args& args, Work& work) {
    TARN_CO_TRY(shared, args.state<SharedTurnQueue>("state"));
    // The callers decode their arguments before they get here, so a malformed call fails without
    // waiting for the lock.
    auto queue = co_await shared->lock();
    const SnapshotListener listener = [app = args.app()](const TurnQueueSnapshot& snapshot) {
        emit_snapshot(app, snapshot);
    };
    // The work is a plain call with no co_await inside, so the coroutine never suspends between
    // reading the queue and changing it.
    auto result = work(*queue, listener);
    queue.unlock();
    co_return to_command_result(std::move(result));
}

// A change to one turn or one item of a conversation, named by the command's `id_key`.
template <auto change> awaitable<CommandResult> change_by_id(Args args, std::string_view id_key) {
    TARN_CO_TRY(conversation_id, args.required<std::string>("conversationId"));
    TARN_CO_TRY(id, args.required<std::string>(id_key));
    // Capturing by reference holds because this coroutine's frame owns both ids and stays
    // suspended until with_queue has finished with the work.
    auto work = [&](TurnQueueManager& manager, const SnapshotListener& listener) {
        return change(manager, listener, conversation_id, id);
    };
    co_return co_await with_queue(args, work);
}

// One row of the table below: the command's name, the argument that carries its id, and the
// change_by_id instantiation to run. The instantiations share one signature, which is what lets a
// plain function pointer hold them.
struct ChangeByIdCommand {
    std::string_view name;
    std::string_view id_key;
    awaitable<CommandResult> (*run)(Args args, std::string_view id_key);
};

// The key decides which id a caller must send: turn_queue_begin reads "turnId", while
// turn_queue_ack reads "itemId". Both reach the operation as its last argument.
constexpr std::array kChangeByIdCommands{
    ChangeByIdCommand{"turn_queue_begin", "turnId", change_by_id<turn_queue_begin>},
    ChangeByIdCommand{"turn_queue_drain_steers", "turnId", change_by_id<turn_queue_drain_steers>},
    ChangeByIdCommand{"turn_queue_finish", "turnId", change_by_id<turn_queue_finish>},
    ChangeByIdCommand{"turn_queue_ack", "itemId", change_by_id<turn_queue_ack>},
    ChangeByIdCommand{"turn_queue_delete", "itemId", change_by_id<turn_queue_delete>},
    ChangeByIdCommand{"turn_queue_cancel_steer", "itemId", change_by_id<turn_queue_cancel_steer>},
};

// A reading of one conversation's queue, which cannot fail.
template <auto read> awaitable<CommandResult> read_conversation(Args args) {
    TARN_CO_TRY(conversation_id, args.required<std::string>("conversationId"));
    auto work = [&](TurnQueueManager& manager, const SnapshotListener&) {
        // The plain value is wrapped in a Result, so with_queue can encode it in the same way as
        // an operation that may fail.
        return Result<decltype(read(manager, conversation_id))>(read(manager, conversation_id));
    };
    co_return co_await with_queue(args, work);
}

} // namespace

void add_commands(commands::Registry& registry) {
    for (const auto& command : kChangeByIdCommands) {
        // The table has static storage, so the captured reference outlives this loop. The lambda
        // is not a coroutine itself: it reads the row and returns the awaitable that run creates.
        registry.add_async(std::string(command.name), [&command](Args args) {
            return command.run(std::move(args), command.id_key);
        });
    }
    registry.add_async("turn_queue_peek", read_conversation<turn_queue_peek>);
    registry.add_async("turn_queue_snapshot", read_conversation<turn_queue_snapshot>);
    // Covers the whole queue, so there is no argument to decode before the lock.
    registry.add_async("turn_queue_snapshots", [](Args args) -> awaitable<CommandResult> {
        auto work = [](TurnQueueManager& manager, const SnapshotListener&) {
            return Result<std::vector<TurnQueueSnapshot>>(turn_queue_snapshots(manager));
        };
        co_return co_await with_queue(args, work);
    });
    registry.add_async("turn_queue_submit", [](Args args) -> awaitable<CommandResult> {
        TARN_CO_TRY(conversation_id, args.required<std::string>("conversationId"));
        TARN_CO_TRY(content, args.required<std::string>("content"));
        TARN_CO_TRY(mode, args.required<TurnInputMode>("mode"));
        // Metadata and attachments may be left out; the three arguments above may not.
        TARN_CO_TRY(metadata, args.optional<TurnQueueItemMetadata>("metadata"));
        TARN_CO_TRY(attachments, args.optional<std::vector<Json>>("attachments"));
        auto work = [&](TurnQueueManager& manager, const SnapshotListener& listener) {
            return turn_queue_submit(manager, listener, conversation_id, content, mode, metadata,
                                     attachments);
        };
        co_return co_await with_queue(args, work);
    });
    // Carries new content besides the two ids, so it does not fit the signature used by the table.
    registry.add_async("turn_queue_update", [](Args args) -> awaitable<CommandResult> {
        TARN_CO_TRY(conversation_id, args.required<std::string>("conversationId"));
        TARN_CO_TRY(item_id, args.required<std::string>("itemId"));
        TARN_CO_TRY(content, args.required<std::string>("content"));
        auto work = [&](TurnQueueManager& manager, const SnapshotListener& listener) {
            return turn_queue_update(manager, listener, conversation_id, item_id, content);
        };
        co_return co_await with_queue(args, work);
    });
    registry.add_async("turn_queue_promote", [](Args args) -> awaitable<CommandResult> {
        TARN_CO_TRY(conversation_id, args.required<std::string>("conversationId"));
        TARN_CO_TRY(item_id, args.required<std::string>("itemId"));
        TARN_CO_TRY(mode, args.required<TurnInputMode>("mode"));
        auto work = [&](TurnQueueManager& manager, const SnapshotListener& listener) {
            return turn_queue_promote(manager, listener, conversation_id, item_id, mode);
        };
        co_return co_await with_queue(args, work);
    });
}

} // namespace tarn::turns::queue
