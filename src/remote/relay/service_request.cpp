/*
 * Builds an authorized relay request and runs it against a deadline. The two functions work as a
 * pair: service_request sets the request's own timeout to zero, and send_within supplies the limit
 * by racing the exchange against a sleep.
 */
#include "remote/relay/service_request.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "platform/http/async_exchange.hpp"
#include "platform/runtime/sleep.hpp"
#include "platform/try.hpp"
#include "remote/relay/urls.hpp"

namespace tarn::remote::relay {

namespace asio = boost::asio;
namespace http = platform::http;

Result<http::Request> service_request(const RemoteRelayConfig& config, std::string_view method,
                                      std::string_view path) {
    TARN_TRY(url, join_url(config.server_url, path));
    http::Request request;
    request.method = std::string(method);
    request.url = std::move(url);
    // The relay's own time limit applies instead.
    request.timeout = std::chrono::milliseconds(0);
    request.max_body_bytes = http::kListingBodyLimit;
    request.headers.push_back({"Authorization", "Bearer " + config.token});
    return request;
}

asio::awaitable<Result<std::optional<http::Response>>>
send_within(http::Client& client, http::Request request, std::chrono::milliseconds limit) {
    using namespace asio::experimental::awaitable_operators;
    // Built outside the co_await: g++ 12 corrupts class-type temporaries inside one.
    auto race = http::async_send(client, std::move(request)) || platform::runtime::sleep_for(limit);
    // The operator cancels the losing side and waits for it to finish. A transport error arrives
    // as a value, so it ends the race too.
    auto first = co_await std::move(race);
    // Index 1 is the sleep, the right operand. The empty optional lets callers tell a passed limit
    // from a transport error.
    if (first.index() == 1) {
        co_return std::optional<http::Response>{};
    }
    auto response = std::get<0>(std::move(first));
    if (!response) {
        co_return fail(std::move(response.error()));
    }
    co_return std::optional<http::Response>(std::move(*response));
}

} // namespace tarn::remote::relay
