/*
 * Runs one blocking HTTP exchange on a worker thread and gathers the chunks into a single body,
 * keeping a failure before the head apart from one after it.
 */
#include "local_ai/http_get.hpp"

#include <fmt/format.h>

#include "platform/http/status_text.hpp"

namespace tarn::local_ai {

namespace {

Result<LocalAnswer> exchange_blocking(const platform::http::Request& request) {
    platform::http::Client client;
    auto exchange = client.start(request);
    auto head = exchange->wait_head();
    if (!head) {
        return fail(std::move(head.error()));
    }
    LocalAnswer answer{std::move(*head), std::string()};
    while (true) {
        auto chunk = exchange->wait_chunk();
        if (!chunk) {
            // The head is kept, but the part of the body read so far is replaced by the error.
            answer.body = fail(std::move(chunk.error()));
            return answer;
        }
        if (chunk->end) {
            return answer;
        }
        answer.body->append(chunk->bytes);
    }
}

} // namespace

boost::asio::awaitable<Result<LocalAnswer>> exchange_once(platform::runtime::Runtime& runtime,
                                                          const platform::http::Request& request) {
    // Capturing by reference works because this coroutine stays suspended until the blocking call
    // ends; `request` must live until then.
    co_return co_await runtime.run_blocking([&] { return exchange_blocking(request); });
}

std::string status_line(long status) {
    const auto reason = platform::http::reason_phrase(status);
    return reason.empty() ? std::to_string(status) : fmt::format("{} {}", status, reason);
}

} // namespace tarn::local_ai
