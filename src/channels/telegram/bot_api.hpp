#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "platform/http/client.hpp"
#include "platform/json/json.hpp"
#include "platform/result.hpp"

namespace tarn::channels::telegram {

// A whole answer of the Bot API.
struct BotApiAnswer {
    long status = 0;
    // The standard reason phrase of the status, when it has one.
    std::string status_text;
    std::string body;
};

// One bot's Bot API: the token, which is part of every request path, and the adapter's HTTP
// client. Calls are tasks of the async runtime that wait on the client's transfer thread, never
// on the blocking pool; no error text they give holds the token or the request address.
class BotApi {
public:
    // Answer bodies longer than this fail the call.
    static constexpr std::size_t kMaxBodyBytes = 8 * 1024 * 1024;
    // The whole exchange of a call that sets no limit of its own.
    static constexpr std::chrono::seconds kDefaultTimeout{30};

    BotApi(std::string base_url, std::string token);
    BotApi(const BotApi&) = delete;
    BotApi& operator=(const BotApi&) = delete;

    // Both read their arguments before they first wait.
    // GET "{base}/bot{token}/{method_and_query}"; the body of any HTTP status.
    boost::asio::awaitable<Result<std::string>>
    get(std::string_view method_and_query,
        std::chrono::milliseconds timeout = kDefaultTimeout) const;
    // POST of a JSON object to "{base}/bot{token}/{method}"; the answer of any HTTP status.
    boost::asio::awaitable<Result<BotApiAnswer>> post(std::string_view method,
                                                      const Json& body) const;

private:
    boost::asio::awaitable<Result<BotApiAnswer>> exchange(platform::http::Request request) const;

    std::string base_url_;
    std::string token_;
    mutable platform::http::Client client_;
};

} // namespace tarn::channels::telegram
