/*
 * Runs a connection as two coroutines on the socket's strand, one writing what the queue yields
 * and one turning incoming frames into events. They meet in the queue and the socket: when the
 * reader ends it aborts both, which also ends the writer.
 */
#include "remote/direct/link.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

namespace tarn::remote::direct {

namespace {

namespace asio = boost::asio;

asio::awaitable<void> write_queued(std::shared_ptr<LinkSocket> socket,
                                   std::shared_ptr<OutgoingQueue> queue) {
    while (auto item = co_await queue->next()) {
        // The outer optional ends the loop; an empty inner one is the request to close, after
        // which nothing more is written.
        if (!*item) {
            co_await socket->write_close();
            break;
        }
        if (!co_await socket->write_text(**item)) {
            break;
        }
    }
    queue->writer_ended();
}

void report(const LinkContext& context, const std::string& event, const Json& payload,
            std::function<void()> taken = [] {}) {
    if (context.emit && !event.empty()) {
        context.emit(event, payload, std::move(taken));
    } else {
        // With nobody to hear the event, its bytes are given back here; otherwise they would stay
        // counted and the reader would stall at its limit.
        taken();
    }
}

asio::awaitable<void> read_until_end(std::shared_ptr<LinkSocket> socket,
                                     std::shared_ptr<OutgoingQueue> queue, std::uint64_t id,
                                     LinkContext context) {
    LinkInflow inflow(context.inflow);
    while (true) {
        co_await inflow.ready();
        auto frame = co_await socket->read();
        if (frame.kind == LinkSocket::FrameKind::End) {
            context.ended_log->ended(id, frame.text);
            break;
        }
        // A frame of another kind has used up a token in ready but adds no bytes.
        if (frame.kind == LinkSocket::FrameKind::Text) {
            // The size must be read before the text is moved into the event.
            auto taken = inflow.hand_over(frame.text.size());
            report(context, context.events->message,
                   json::write(MessageEvent{id, std::move(frame.text)}), std::move(taken));
        }
    }
    context.connections->remove_own(id, *queue);
    // Aborting the queue wakes a writer waiting for an item; aborting the socket ends one in the
    // middle of a write.
    queue->abort();
    socket->abort();
    // The place is given back before anyone hears of the close, so a peer that reconnects on
    // that news is admitted.
    context.hold.reset();
    report(context, context.events->closed, json::write(ConnectionEvent{id}));
}

} // namespace

void run_link(std::shared_ptr<LinkSocket> socket, std::shared_ptr<OutgoingQueue> queue,
              std::uint64_t id, LinkContext context, bool report_open) {
    const auto strand = socket->executor();
    // A writer stuck on a peer that does not read would not notice: the socket is closed instead.
    queue->on_cut([strand, weak = std::weak_ptr(socket)] {
        // A cut may come from any thread, so the socket is touched only on its strand. The weak
        // pointer keeps the queue's callback from holding the socket alive.
        asio::post(strand, [weak] {
            if (auto socket = weak.lock()) {
                socket->abort();
            }
        });
    });
    context.connections->insert(id, queue);
    if (report_open) {
        // Reported before the reader starts, so it precedes every message event of this
        // connection.
        report(context, context.events->connected, json::write(ConnectionEvent{id}));
    }
    asio::co_spawn(strand, write_queued(socket, queue), asio::detached);
    asio::co_spawn(strand,
                   read_until_end(std::move(socket), std::move(queue), id, std::move(context)),
                   asio::detached);
}

} // namespace tarn::remote::direct
