#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "platform/http/client.hpp"

// An exchange's head and body pieces for tasks of the async runtime. A cancelled wait (for
// instance the losing side of `||`) cancels the exchange.
namespace tarn::platform::http {

boost::asio::awaitable<Result<ResponseHead>> async_head(std::shared_ptr<Exchange> exchange);
boost::asio::awaitable<Result<BodyChunk>> async_chunk(std::shared_ptr<Exchange> exchange);

// One whole exchange: the final head and the whole body (bounded by the request's
// max_body_bytes). Failures are the transport's cause alone.
boost::asio::awaitable<Result<Response>> async_send(Client& client, Request request);

} // namespace tarn::platform::http
