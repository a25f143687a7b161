/*
 * Sends each message to the server as one POST and turns the HTTP answer into a result, none, or
 * an error. request, request_once and notify all end in send_message, which builds the headers,
 * runs the blocking exchange through the runtime, keeps the session id the server gave and then
 * judges status and body. session_id and protocol_version are the state the calls share:
 * post_headers reads both, so what one answer stores shapes the next message. When a held session
 * has expired, request goes through reinitialize before its one repeat. close_session bypasses
 * send_message and sends its own DELETE.
 */
#include "mcp/client/http_transport.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "mcp/client/handshake.hpp"
#include "platform/http/status_text.hpp"
#include "platform/text/ascii.hpp"

namespace tarn::mcp::client {

namespace {

namespace asio = boost::asio;
namespace http = platform::http;
using platform::runtime::Runtime;
using platform::text::ascii_lower;
using platform::text::trim;

// Under this version no version header is sent; announced_version and close_session both compare
// with it.
constexpr std::string_view kUnversionedProtocol = "2025-03-26";
// An answer body larger than this is refused rather than held in memory.
constexpr std::size_t kMaxBodyBytes = 64u << 20;

// The characters HTTP allows in a header name; a space, a colon or a line break is none of them,
// so "X Key" is refused.
bool is_token_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_visible_text(std::string_view value) {
    return std::all_of(value.begin(), value.end(),
                       [](char c) { return c == '\t' || (c >= ' ' && c <= '~'); });
}

std::string status_text(long status) {
    const auto reason = http::reason_phrase(status);
    return reason.empty() ? std::to_string(status) : fmt::format("{} {}", status, reason);
}

// The head of the answer and, when asked for, its whole body (or why it could not be read).
struct Answer {
    http::ResponseHead head;
    // A result of its own, so that a body that broke off still leaves the head, and with it the
    // session id, to send_message.
    Result<std::string> body = std::string();
};

bool successful(long status) {
    return status >= 200 && status <= 299;
}

// Blocks until the answer has arrived; the error is the client library's text. The body of a
// failure is read only as far as an error shows of it.
Result<Answer> exchange(http::Client& client, const http::Request& request, bool read_body) {
    auto transfer = client.start(request);
    auto head = transfer->wait_head();
    if (!head) {
        return fail(std::move(head.error()));
    }
    Answer answer{std::move(*head)};
    if (!read_body) {
        return answer;
    }
    const bool failed = !successful(answer.head.status);
    std::string body;
    while (true) {
        auto chunk = transfer->wait_chunk();
        if (!chunk) {
            answer.body = fail(std::move(chunk.error()));
            return answer;
        }
        body += chunk->bytes;
        // Enough for an error text by now, so the rest of a long error page is not waited for. The
        // part read counts as a body, not as a failed read.
        if (failed && body.size() > kMaxServerTextBytes) {
            answer.body = std::move(body);
            return answer;
        }
        // Checked before the end of the answer, so it covers the last chunk too: exactly 64 MiB
        // still passes, one byte more is refused.
        if (body.size() > kMaxBodyBytes) {
            answer.body =
                fail(fmt::format("the answer is larger than {} MiB", kMaxBodyBytes >> 20));
            return answer;
        }
        if (chunk->end) {
            answer.body = std::move(body);
            return answer;
        }
    }
}

http::Request base_request(std::string method, const std::string& url) {
    http::Request request;
    request.method = std::move(method);
    request.url = url;
    request.connect_timeout = kHttpConnectLimit;
    request.timeout = kHttpRequestLimit;
    return request;
}

// Replaces a header of the same name (any case), or adds it.
void set_header(std::vector<http::Header>& headers, const http::Header& header) {
    auto same = std::find_if(headers.begin(), headers.end(), [&](const http::Header& h) {
        return platform::text::ascii_equals_ignoring_case(h.name, header.name);
    });
    if (same != headers.end()) {
        // The entry keeps its own spelling of the name: a configured "accept" changes the value
        // under "Accept".
        same->value = header.value;
    } else {
        headers.push_back(header);
    }
}

std::optional<std::string> announced_version(const std::optional<std::string>& stored) {
    // Before a handshake has stored a version, the latest one is announced. The comparison trims,
    // but the returned text is as stored.
    const std::string version = stored.value_or(std::string(server::kLatestProtocolVersion));
    if (trim(version) == kUnversionedProtocol) {
        return std::nullopt;
    }
    return version;
}

} // namespace

std::string http_message_error(const HttpMessageError& error) {
    return error.session_expired ? "HTTP MCP session expired" : error.text;
}

Result<std::vector<http::Header>> build_header_map(const StringMap& headers) {
    std::vector<http::Header> built;
    for (const auto& [configured_name, configured_value] : headers) {
        const auto name = trim(configured_name);
        if (name.empty() || !std::all_of(name.begin(), name.end(), is_token_char)) {
            return fail(fmt::format("Invalid HTTP header name '{}': invalid HTTP header name",
                                    configured_name));
        }
        const auto value = trim(configured_value);
        const bool control = std::any_of(value.begin(), value.end(), [](char c) {
            // Without the cast a signed char would make each byte of a UTF-8 letter negative, thus
            // below 32, and refuse it as a control character.
            const auto byte = static_cast<unsigned char>(c);
            return (byte < 32 && byte != '\t') || byte == 127;
        });
        if (control) {
            return fail(fmt::format("Invalid HTTP header value for '{}': failed to parse header "
                                    "value",
                                    configured_name));
        }
        // Names that differ only in case become one entry: the map yields "X-Key" before "x-key",
        // so the value of "x-key" stays.
        set_header(built, {ascii_lower(name), std::string(value)});
    }
    return built;
}

Result<std::unique_ptr<HttpTransport>> HttpTransport::open(const McpServerConfig& config) {
    const std::string configured = config.url.value_or("");
    const auto url = trim(configured);
    if (url.empty()) {
        return fail("An HTTP MCP server needs a URL.");
    }
    TARN_TRY(headers, build_header_map(config.headers));
    return std::unique_ptr<HttpTransport>(new HttpTransport(std::string(url), std::move(headers)));
}

std::vector<http::Header> HttpTransport::post_headers(const JsonRpcRequest& request) const {
    std::vector<http::Header> headers{{"Accept", "application/json, text/event-stream"},
                                      {"Content-Type", "application/json"}};
    for (const auto& header : headers_) {
        set_header(headers, header);
    }
    if (request.method != "initialize") {
        if (auto version = announced_version(protocol_version)) {
            headers.push_back({"mcp-protocol-version", *version});
        }
    }
    if (session_id) {
        headers.push_back({"mcp-session-id", *session_id});
    }
    return headers;
}

void HttpTransport::capture_session(const http::ResponseHead& head) {
    const auto value = head.header("mcp-session-id");
    // An answer without a usable id leaves the held one in place, so the server need not repeat
    // it.
    if (!value || !is_visible_text(*value)) {
        return;
    }
    const auto trimmed = trim(*value);
    if (!trimmed.empty()) {
        session_id = std::string(trimmed);
    }
}

asio::awaitable<HttpOutcome> HttpTransport::send_message(Runtime& runtime, JsonRpcRequest message) {
    const auto failed = [](std::string text) {
        return std::unexpected(HttpMessageError{false, std::move(text)});
    };
    http::Request request = base_request("POST", url_);
    request.headers = post_headers(message);
    request.body = write_request(message);
    auto answer = co_await runtime.run_blocking(
        [&request, this] { return exchange(client_, request, true); });
    if (!answer) {
        co_return failed(fmt::format("Failed to reach MCP server '{}': {}", url_, answer.error()));
    }
    // Done before the body is judged, so a new id is kept even when the body could not be read.
    capture_session(answer->head);
    const auto type_header = answer->head.header("content-type");
    const std::string content_type =
        type_header && is_visible_text(*type_header) ? ascii_lower(*type_header) : "";
    if (!answer->body) {
        co_return failed(fmt::format("Failed to read HTTP MCP response: {}", answer->body.error()));
    }
    const long status = answer->head.status;
    // A 404 means expiry only while an id is held; otherwise it is reported like other failures.
    // Dropping the id here keeps later messages from sending it.
    if (status == 404 && session_id) {
        session_id.reset();
        co_return std::unexpected(HttpMessageError{true, {}});
    }
    const auto body = trim(*answer->body);
    if (!successful(status)) {
        if (body.empty()) {
            co_return failed(
                fmt::format("HTTP MCP server '{}' returned {}", url_, status_text(status)));
        }
        co_return failed(fmt::format("HTTP MCP server '{}' returned {}: {}", url_,
                                     status_text(status), bounded_server_text(body)));
    }
    // A notification expects no result, and a request may get a blank body: both succeed without a
    // value, which validate_initialize_result takes as the latest version.
    if (!message.id || body.empty()) {
        co_return std::optional<WireJson>();
    }
    // A search, not a comparison, since parameters may follow the type, as in "text/event-stream;
    // charset=utf-8".
    if (content_type.find("text/event-stream") != std::string::npos) {
        auto streamed = parse_sse_response(body, *message.id);
        if (!streamed) {
            co_return failed(std::move(streamed.error()));
        }
        co_return std::optional<WireJson>(std::move(*streamed));
    }
    auto plain = parse_json_response(body, *message.id);
    if (plain) {
        co_return std::optional<WireJson>(std::move(*plain));
    }
    // An event stream not typed as one; a plain body that does not read keeps its own text.
    auto streamed = parse_sse_response(body, *message.id);
    if (streamed) {
        co_return std::optional<WireJson>(std::move(*streamed));
    }
    co_return failed(std::move(plain.error()));
}

asio::awaitable<HttpOutcome> HttpTransport::request_once(Runtime& runtime, std::string method,
                                                         std::optional<WireJson> params) {
    // Each attempt takes a fresh id: a request with id 5 that meets an expired session is followed
    // by "initialize" with 6 and, with no other calls between, the repeat with 7.
    JsonRpcRequest message{next_id_++, std::move(method), std::move(params)};
    co_return co_await send_message(runtime, std::move(message));
}

asio::awaitable<Status> HttpTransport::notify(Runtime& runtime, std::string method) {
    JsonRpcRequest message{std::nullopt, std::move(method), std::nullopt};
    auto sent = co_await send_message(runtime, std::move(message));
    if (!sent) {
        co_return fail(http_message_error(sent.error()));
    }
    co_return Status{};
}

asio::awaitable<Status> HttpTransport::reinitialize(Runtime& runtime) {
    session_id.reset();
    std::optional<WireJson> params = initialize_params();
    // Goes through request_once, not request: an expiry during the renewal comes back as an error
    // instead of starting another renewal.
    auto answer = co_await request_once(runtime, "initialize", std::move(params));
    if (!answer) {
        co_return fail(http_message_error(answer.error()));
    }
    auto version = validate_initialize_result(McpTransport::StreamableHttp, *answer);
    if (!version) {
        co_return fail(std::move(version.error()));
    }
    // Stored before the notification goes out, because post_headers announces it there; a refused
    // version leaves the old one in place.
    protocol_version = std::move(*version);
    co_return co_await notify(runtime, "notifications/initialized");
}

asio::awaitable<MatchOutcome> HttpTransport::request(Runtime& runtime, std::string method,
                                                     std::optional<WireJson> params) {
    const bool repeatable = method != "initialize";
    std::optional<WireJson> first_params = params;
    auto first = co_await request_once(runtime, method, std::move(first_params));
    if (first || !first.error().session_expired || !repeatable) {
        if (!first) {
            co_return fail(http_message_error(first.error()));
        }
        co_return std::move(*first);
    }
    auto renewed = co_await reinitialize(runtime);
    if (!renewed) {
        co_return fail(std::move(renewed.error()));
    }
    auto second = co_await request_once(runtime, method, std::move(params));
    // An expiry on the repeat ends here as its error text; there is no third attempt.
    if (!second) {
        co_return fail(http_message_error(second.error()));
    }
    co_return std::move(*second);
}

asio::awaitable<Status> HttpTransport::close_session(Runtime& runtime) {
    if (!session_id) {
        co_return Status{};
    }
    http::Request request = base_request("DELETE", url_);
    request.headers = headers_;
    request.headers.push_back({"mcp-session-id", *session_id});
    // Without a stored version no header is sent, whereas post_headers falls back to the latest.
    if (protocol_version && trim(*protocol_version) != kUnversionedProtocol) {
        request.headers.push_back({"mcp-protocol-version", *protocol_version});
    }
    auto answer = co_await runtime.run_blocking(
        [&request, this] { return exchange(client_, request, false); });
    if (!answer) {
        co_return fail(
            fmt::format("Failed to close HTTP MCP session for '{}': {}", url_, answer.error()));
    }
    // Once the server has answered, the id is dropped whatever the status; after a failed exchange
    // it is still held, so close_session can be called again.
    session_id.reset();
    const long status = answer->head.status;
    // 404 means the session is already gone, 405 that the server does not let clients end
    // sessions; neither leaves anything to do.
    if (successful(status) || status == 404 || status == 405) {
        co_return Status{};
    }
    co_return fail(fmt::format("HTTP MCP server '{}' returned {} while closing the session", url_,
                               status_text(status)));
}

} // namespace tarn::mcp::client
