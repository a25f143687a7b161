/*
 * Turns the callbacks of an Exchange into awaitables. async_head and async_chunk each go through
 * await_exchange, which registers one callback, ties the wait's cancellation slot to the exchange
 * and posts the answer back to the task's executor. async_send builds on both: it starts an
 * exchange, awaits the head, then awaits chunk after chunk until the end or a failure.
 */
#include "platform/http/async_exchange.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/runtime/handoff.hpp"

namespace tarn::platform::http {

namespace asio = boost::asio;

namespace {

// Starts `begin(exchange, callback)` and resumes the task on its own executor with the value
// (handed over from the transfer thread).
// The slot is cleared there too: the runtime's tasks run on strands, so the cancellation (which
// runs on the task's executor as well) and this completion never overlap.
template <class T, class Begin>
asio::awaitable<Result<T>> await_exchange(std::shared_ptr<Exchange> exchange, Begin begin) {
    auto initiate = [exchange, begin](auto handler) mutable {
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) {
            // The slot holds a weak pointer, so a pending cancellation handler does not by itself
            // keep the exchange alive.
            slot.assign([weak = std::weak_ptr<Exchange>(exchange)](asio::cancellation_type) {
                if (auto live = weak.lock()) {
                    live->cancel();
                }
            });
        }
        // Taken before the handler is moved into the callback below; afterwards there would be no
        // handler left to ask for its executor.
        runtime::Handoff handoff(asio::get_associated_executor(handler));
        begin(*exchange, [handler = std::move(handler),
                          handoff = std::move(handoff)](Result<T> value) mutable {
            handoff.post([handler = std::move(handler), value = std::move(value)]() mutable {
                // Cleared before the handler runs, since resuming the task may start another wait
                // that assigns the same slot.
                asio::get_associated_cancellation_slot(handler).clear();
                std::move(handler)(std::move(value));
            });
        });
    };
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(Result<T>)>(
        std::move(initiate), asio::use_awaitable);
}

} // namespace

asio::awaitable<Result<ResponseHead>> async_head(std::shared_ptr<Exchange> exchange) {
    co_return co_await await_exchange<ResponseHead>(
        exchange,
        [](Exchange& live, Exchange::HeadCallback done) { live.on_head(std::move(done)); });
}

asio::awaitable<Result<BodyChunk>> async_chunk(std::shared_ptr<Exchange> exchange) {
    co_return co_await await_exchange<BodyChunk>(
        exchange, [](Exchange& live, Exchange::ChunkCallback done) { live.read(std::move(done)); });
}

asio::awaitable<Result<Response>> async_send(Client& client, Request request) {
    auto exchange = client.start(std::move(request));
    auto head = co_await async_head(exchange);
    if (!head) {
        co_return fail(std::move(head.error()));
    }
    Response response{head->status, std::move(head->headers), {}};
    while (true) {
        // Chunks are awaited strictly one at a time, because a second read while one waits is
        // refused. A failure midway discards the body gathered so far.
        auto chunk = co_await async_chunk(exchange);
        if (!chunk) {
            co_return fail(std::move(chunk.error()));
        }
        if (chunk->end) {
            co_return response;
        }
        response.body += chunk->bytes;
    }
}

} // namespace tarn::platform::http
