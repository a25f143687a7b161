#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "mcp/client/config.hpp"
#include "mcp/client/rpc.hpp"
#include "platform/http/client.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"

// An outside MCP server reached over Streamable HTTP: one POST per message, answers as JSON or
// as an event stream, the server's session id sent back, an expired session set up again once.
namespace tarn::mcp::client {

inline constexpr std::chrono::seconds kHttpConnectLimit{3};
inline constexpr std::chrono::seconds kHttpRequestLimit{30};

// Why one POST failed: the held session expired (404), or anything else with its text.
struct HttpMessageError {
    bool session_expired = false;
    std::string text;
};

// "HTTP MCP session expired" for an expired session, the failure's own text otherwise.
std::string http_message_error(const HttpMessageError& error);

// Header names trimmed and lowered, values trimmed; a later name replaces an earlier one.
Result<std::vector<platform::http::Header>> build_header_map(const StringMap& headers);

using HttpOutcome = std::expected<std::optional<WireJson>, HttpMessageError>;

class HttpTransport {
public:
    // The trimmed URL and the header map; nothing is sent yet.
    static Result<std::unique_ptr<HttpTransport>> open(const McpServerConfig& config);

    // One POST of the message and the reading of its answer.
    boost::asio::awaitable<HttpOutcome> send_message(platform::runtime::Runtime& runtime,
                                                     JsonRpcRequest request);
    // The message with the next request id.
    boost::asio::awaitable<HttpOutcome> request_once(platform::runtime::Runtime& runtime,
                                                     std::string method,
                                                     std::optional<WireJson> params);
    // A request; on an expired session the session is set up again and the request repeated
    // once ("initialize" is never repeated).
    boost::asio::awaitable<MatchOutcome> request(platform::runtime::Runtime& runtime,
                                                 std::string method,
                                                 std::optional<WireJson> params);
    boost::asio::awaitable<Status> notify(platform::runtime::Runtime& runtime, std::string method);
    // A new "initialize" without session, the version check and "notifications/initialized".
    boost::asio::awaitable<Status> reinitialize(platform::runtime::Runtime& runtime);
    // DELETE of the held session; nothing when none is held.
    boost::asio::awaitable<Status> close_session(platform::runtime::Runtime& runtime);

    std::optional<std::string> session_id;
    std::optional<std::string> protocol_version;

private:
    HttpTransport(std::string url, std::vector<platform::http::Header> headers)
        : url_(std::move(url)), headers_(std::move(headers)) {}

    std::vector<platform::http::Header> post_headers(const JsonRpcRequest& request) const;
    void capture_session(const platform::http::ResponseHead& head);

    platform::http::Client client_;
    std::string url_;
    std::vector<platform::http::Header> headers_;
    std::uint64_t next_id_ = 1;
};

} // namespace tarn::mcp::client
