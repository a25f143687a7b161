#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "platform/http/client.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"

// One exchange on a client of its own, waited for on the blocking pool.
namespace tarn::local_ai {

struct LocalAnswer {
    platform::http::ResponseHead head;
    // The whole body (at most the request's max_body_bytes), or why it could not be read.
    Result<std::string> body;
};

// The error is the client's own text of a failure before the head arrived.
boost::asio::awaitable<Result<LocalAnswer>> exchange_once(platform::runtime::Runtime& runtime,
                                                          const platform::http::Request& request);

// "{code} {reason phrase}", as in 404 Not Found.
std::string status_line(long status);

} // namespace tarn::local_ai
