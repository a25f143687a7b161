/*
 * Drives the local MCP HTTP endpoint over real loopback sockets and checks status codes, headers
 * and, in many places, the exact bytes of the answer. Simple cases go through the inherited
 * request helpers, each on a fresh connection; cases about malformed headers, connection reuse,
 * timing or framing write to a socket themselves. Expected refusals follow a fixed order: a
 * missing or wrong token is answered first, and only then do origin, host, protocol version and
 * body come into play. Several tests end with an ordinary request, to show that the server still
 * answers after the hostile input before it.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <future>
#include <limits>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "mcp/mcp_fixture.hpp"
#include "mcp/server/endpoint.hpp"
#include "mcp/tools/catalog.hpp"
#include "support/deep_json.hpp"

namespace tarn::mcp::server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using mcp::testing::Headers;
using mcp::testing::http_request;

// Adds the ways of sending that the shared fixture lacks: bodies that need not be valid JSON,
// requests given byte for byte, and several requests on one connection. GoogleTest builds a new
// fixture object for each test, so port and token must be read through port() and bearer() and not
// kept between tests.
class McpEndpoint : public mcp::testing::McpServerTest {
protected:
    // Takes the body as text, so a test can send broken JSON, and adds no header itself. A caller
    // that wants to get past the token and media type checks has to pass both headers, for which
    // json_with_token() is the short way.
    mcp::testing::HttpAnswer raw_post(std::string_view body, Headers headers) {
        return http_request(port(), "POST", "/mcp", headers, body);
    }
    Headers json_with_token() {
        return {{"Content-Type", "application/json"}, {"Authorization", bearer()}};
    }
    asio::ip::tcp::endpoint server() const {
        return {asio::ip::address_v4::loopback(), static_cast<unsigned short>(port())};
    }
    // The answer to a request sent exactly as written.
    mcp::testing::HttpAnswer exchange(std::string_view request) {
        // Written as raw bytes because header lines that are empty, repeated or malformed have to
        // reach the server unchanged. The answer's headers are left empty, so callers can check
        // only status and body.
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        socket.connect(server());
        asio::write(socket, asio::buffer(request));
        beast::flat_buffer buffer;
        beast::http::response<beast::http::string_body> response;
        // Returns once one whole answer is parsed. This overload throws on a network error, so a
        // connection closed without an answer fails the test instead of yielding status 0.
        beast::http::read(socket, buffer, response);
        return {.status = static_cast<int>(response.result_int()),
                .headers = {},
                .body = response.body()};
    }
    // Posts the bodies one after the other on one kept-alive connection, with the token.
    std::vector<mcp::testing::HttpAnswer>
    post_on_one_connection(const std::vector<std::string>& bodies) {
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        socket.connect(server());
        // Shared by all the reads on this connection: a read may take in bytes that follow the
        // current answer, and a new buffer for each answer would lose them.
        beast::flat_buffer buffer;
        std::vector<mcp::testing::HttpAnswer> answers;
        for (const auto& body : bodies) {
            beast::http::request<beast::http::string_body> request(beast::http::verb::post, "/mcp",
                                                                   11);
            request.set(beast::http::field::host, "127.0.0.1");
            for (const auto& [name, value] : json_with_token()) {
                request.set(name, value);
            }
            request.body() = body;
            // Sets Content-Length from the body, so it has to come after the body is assigned.
            request.prepare_payload();
            beast::http::write(socket, request);
            beast::http::response<beast::http::string_body> response;
            // Each answer is read in full before the next request is written, so the requests are
            // never pipelined. If the server closes the connection in between, the read or the
            // next write throws and the test fails.
            beast::http::read(socket, buffer, response);
            answers.push_back(
                {.status = static_cast<int>(response.result_int()),
                 .headers = {{"content-type",
                              std::string(response[beast::http::field::content_type])}},
                 .body = response.body()});
        }
        return answers;
    }
};

TEST_F(McpEndpoint, ToolsListWithoutOriginOrVersionHeaderAnswersTheCatalog) {
    const auto answer = rpc("tools/list");
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.headers.at("content-type"), "application/json");
    const Json body = answer.json();
    EXPECT_EQ(body.at("jsonrpc"), "2.0");
    EXPECT_EQ(body.at("id"), 1);
    EXPECT_EQ(body.at("result"), tools::get_tools());
    // Checks the text as well as the parsed value: position 0 means the body starts with exactly
    // these bytes, with the members in the order jsonrpc, id, result and no spaces between them.
    EXPECT_EQ(answer.body.find(R"({"jsonrpc":"2.0","id":1,"result":{"tools":[)"), 0u);
}

TEST_F(McpEndpoint, InitializeNegotiatesOneOfTheThreeVersions) {
    struct Case {
        Json params;
        const char* negotiated;
    };
    // Spaces around a known version are trimmed. All else falls back to 2025-11-25 instead of
    // failing: an older or a future version, a number in place of a string, and null params.
    const Case cases[] = {
        {Json{{"protocolVersion", " 2025-06-18 "}}, "2025-06-18"},
        {Json{{"protocolVersion", "2025-03-26"}}, "2025-03-26"},
        {Json{{"protocolVersion", "2024-11-05"}}, "2025-11-25"},
        {Json{{"protocolVersion", "2030-01-01"}}, "2025-11-25"},
        {Json{{"protocolVersion", 5}}, "2025-11-25"},
        {Json(nullptr), "2025-11-25"},
    };
    for (const auto& c : cases) {
        // An unsupported protocol header does not matter for initialize.
        const auto answer = rpc("initialize", c.params, {{"mcp-protocol-version", "1999-01-01"}});
        ASSERT_EQ(answer.status, 200) << answer.body;
        // Compares the whole body, so a new capability or a reordered key fails here. In the
        // format string, doubled braces stand for single ones; the only value filled in is the
        // negotiated version.
        EXPECT_EQ(
            answer.body,
            fmt::format(R"({{"jsonrpc":"2.0","id":1,"result":{{"capabilities":{{"tools":{{}}}},)"
                        R"("protocolVersion":"{}","serverInfo":{{"name":"Vesk Tarn",)"
                        R"("version":"0.12.0"}}}}}})",
                        c.negotiated));
    }
}

TEST_F(McpEndpoint, ChecksTokenThenOriginThenHostThenProtocolVersion) {
    const std::string body = R"({"jsonrpc":"2.0","id":"abc","method":"tools/list"})";
    // Without the token the body is not read, so its id is not known.
    const std::string unauthorized =
        R"({"jsonrpc":"2.0","id":null,"error":{"code":-32001,"message":"Unauthorized. Include the local MCP bearer token in the Authorization header."}})";
    const std::string bad_origin =
        R"({"jsonrpc":"2.0","id":"abc","error":{"code":-32002,"message":"Forbidden origin for local MCP server."}})";
    const std::string bad_host =
        R"({"jsonrpc":"2.0","id":"abc","error":{"code":-32002,"message":"Forbidden host for local MCP server."}})";
    struct Case {
        Headers headers;
        int status;
        std::string body;
    };
    const Headers json = {{"Content-Type", "application/json"}};
    // Appends to a copy, so the shared Content-Type header stays the same from case to case.
    const auto with = [&](Headers extra) {
        Headers all = json;
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    };
    const std::string token = bearer();
    // Cases with two faults show which check answers first: a wrong token with a bad origin gives
    // 401, and a bad origin with an unsupported version gives 403, not 400. substr(7) cuts off
    // "Bearer ", so the second case sends the right token under a lower-case scheme, which is
    // refused. The host 127.0.0.1.nip.io shows that merely starting with a loopback address is not
    // enough.
    const Case cases[] = {
        {with({}), 401, unauthorized},
        {with({{"Authorization", "bearer " + token.substr(7)}}), 401, unauthorized},
        {with({{"Authorization", "Bearer wrong"}, {"Origin", "http://evil.example"}}), 401,
         unauthorized},
        {with({{"Authorization", token}, {"Origin", "http://evil.example"}}), 403, bad_origin},
        {with({{"Authorization", token}, {"Origin", "http://localhost.lan"}}), 403, bad_origin},
        {with({{"Authorization", token}, {"Origin", "null"}}), 403, bad_origin},
        {with({{"Authorization", token}, {"Origin", "file:///etc/passwd"}}), 403, bad_origin},
        {with({{"Authorization", token},
               {"Origin", "http://evil.example"},
               {"mcp-protocol-version", "2024-11-05"}}),
         403, bad_origin},
        {with({{"Authorization", token}, {"Host", "evil.example:6274"}}), 403, bad_host},
        {with({{"Authorization", token}, {"Host", "127.0.0.1.nip.io"}}), 403, bad_host},
    };
    // The 403 bodies carry the id "abc" because the request's body has been read by then; the 401
    // bodies carry null.
    for (const auto& c : cases) {
        const auto answer = raw_post(body, c.headers);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        EXPECT_EQ(answer.body, c.body);
    }
    // The origin's host decides: scheme and port may vary as long as the host is a loopback name
    // or address.
    for (const char* origin : {"http://localhost:3000", "https://127.0.0.1", "http://[::1]:9",
                               "vscode-webview://localhost"}) {
        EXPECT_EQ(raw_post(body, with({{"Authorization", token}, {"Origin", origin}})).status, 200)
            << origin;
    }
    for (const char* host : {"localhost", "localhost:6274", "[::1]:80", "127.0.0.1"}) {
        EXPECT_EQ(raw_post(body, with({{"Authorization", token}, {"Host", host}})).status, 200)
            << host;
    }
}

TEST_F(McpEndpoint, RefusesUnsupportedProtocolHeadersExceptForInitialize) {
    // The same header value is ignored for initialize, but any other method with an unsupported
    // version is refused with status 400 and a JSON-RPC error.
    const auto old = rpc("tools/list", Json::object(), {{"mcp-protocol-version", "2024-11-05"}});
    EXPECT_EQ(old.status, 400);
    EXPECT_EQ(old.json().at("error"),
              (Json{{"code", -32600},
                    {"message",
                     "Unsupported MCP protocol version '2024-11-05' for Streamable HTTP. Supported "
                     "versions: 2025-11-25, 2025-06-18, 2025-03-26. MCP 2024-11-05 requires the "
                     "deprecated HTTP+SSE transport, which Vesk does not support."}}));
    EXPECT_EQ(rpc("tools/list", Json::object(), {{"mcp-protocol-version", " 2025-06-18 "}}).status,
              200);
    // A header of spaces only counts as no header at all, and a missing one is accepted.
    EXPECT_EQ(rpc("tools/list", Json::object(), {{"mcp-protocol-version", "   "}}).status, 200);
}

TEST_F(McpEndpoint, AnswersIdsNotificationsAndUnknownMethods) {
    // A request without an id is still answered, with a null id; only the method name makes a
    // message a notification, as the cases further down show.
    const auto no_id = post(Json{{"jsonrpc", "2.0"}, {"method", "tools/list"}});
    EXPECT_EQ(no_id.json().at("id"), nullptr);
    // The value "1.0" passes and the answer still says "2.0": the member has to be present, but
    // its value is not compared. The method then fails with a JSON-RPC error inside a 200 answer.
    const auto null_id = post(Json{{"jsonrpc", "1.0"}, {"id", nullptr}, {"method", "ping"}});
    EXPECT_EQ(null_id.status, 200);
    EXPECT_EQ(
        null_id.body,
        R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"Method not found: ping"}})");
    // Thirty digits are more than a 64-bit integer holds, so the id may come back in another
    // notation. The test therefore asks only that it is still a number.
    const auto huge_id =
        raw_post(R"({"jsonrpc":"2.0","id":123456789012345678901234567890,"method":"tools/list"})",
                 json_with_token());
    EXPECT_EQ(huge_id.status, 200);
    EXPECT_TRUE(huge_id.json().at("id").is_number());

    // The id 4 does not turn this into a request: a method under "notifications/" gets 202 and an
    // empty body.
    const auto notified =
        post(Json{{"jsonrpc", "2.0"}, {"id", 4}, {"method", "notifications/initialized"}});
    EXPECT_EQ(notified.status, 202);
    EXPECT_EQ(notified.body, "");
    // Without the slash the name is an ordinary unknown method, so the match is on the prefix
    // "notifications/" and not on the bare word.
    const auto bare = post(Json{{"jsonrpc", "2.0"}, {"id", 4}, {"method", "notifications"}});
    EXPECT_EQ(bare.json().at("error").at("code"), -32601);
}

TEST_F(McpEndpoint, ChecksTheTokenBeforeReadingTheBodyThenRejectsBadBodies) {
    struct Case {
        std::string body;
        Headers headers;
        int status;
        std::string prefix;
    };
    const Headers json_only = {{"Content-Type", "application/json"}, {"Authorization", bearer()}};
    // Three kinds of refusal: text that is not JSON gives 400, valid JSON of the wrong shape gives
    // 422, and a missing or other media type gives 415. A batch array is refused as a wrong shape,
    // even with a valid request inside.
    const Case cases[] = {
        {"{not json", json_only, 400, "Failed to parse the request body as JSON: "},
        {R"({"jsonrpc":"2.0","method":)", json_only, 400,
         "Failed to parse the request body as JSON: "},
        {"[1,2]", json_only, 422, "Failed to deserialize the JSON body into the target type: "},
        {R"([{"jsonrpc":"2.0","id":1,"method":"tools/list"}])", json_only, 422,
         "Failed to deserialize the JSON body into the target type: "},
        {R"({"id":1,"method":"tools/list"})", json_only, 422,
         "Failed to deserialize the JSON body into the target type: missing field `jsonrpc`"},
        {R"({"jsonrpc":"2.0","id":1})", json_only, 422,
         "Failed to deserialize the JSON body into the target type: missing field `method`"},
        {R"({"jsonrpc":"2.0","method":5})", json_only, 422,
         "Failed to deserialize the JSON body into the target type: method: "},
        {R"({"jsonrpc":"2.0","method":"tools/list"})",
         {{"Content-Type", "text/plain"}, {"Authorization", bearer()}},
         415,
         "Expected request with `Content-Type: application/json`"},
        {R"({"jsonrpc":"2.0","method":"tools/list"})",
         {{"Authorization", bearer()}},
         415,
         "Expected request with `Content-Type: application/json`"},
    };
    for (const auto& c : cases) {
        const auto answer = raw_post(c.body, c.headers);
        EXPECT_EQ(answer.status, c.status) << c.body;
        // Only the start is compared where the rest is the parser's own wording. These refusals
        // are plain text, not JSON-RPC errors.
        EXPECT_TRUE(answer.body.starts_with(c.prefix)) << answer.body;
        EXPECT_EQ(answer.headers.at("content-type"), "text/plain; charset=utf-8");
        // Without the token, the same body is not looked at.
        Headers no_token = c.headers;
        std::erase_if(no_token, [](const auto& header) { return header.first == "Authorization"; });
        const auto refused = raw_post(c.body, no_token);
        // What would have been 400, 422 or 415 becomes the same 401 for each case, so a caller
        // without the token learns nothing about the body.
        EXPECT_EQ(refused.status, 401) << c.body;
        EXPECT_EQ(refused.json().at("error").at("code"), -32001);
    }
    // Media types with parameters or a +json subtype are JSON.
    for (const char* type : {"application/json; charset=utf-8", "application/vnd.mcp+json"}) {
        const auto answer = raw_post(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})",
                                     {{"Content-Type", type}, {"Authorization", bearer()}});
        EXPECT_EQ(answer.status, 200) << type;
    }
}

TEST_F(McpEndpoint, BodiesOverTwoMebibytesAreRefusedAndTheServerGoesOn) {
    // 2,097,153 bytes, one more than the limit. The content does not matter, since the size alone
    // brings the refusal.
    const std::string big(2 * 1024 * 1024 + 1, ' ');
    const auto answer = raw_post(big, json_with_token());
    EXPECT_EQ(answer.status, 413);
    EXPECT_EQ(answer.body, "Failed to buffer the request body: length limit exceeded");
    std::string just_fits = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
    // Pads the request with spaces to exactly 2,097,152 bytes. JSON allows trailing whitespace, so
    // this one must succeed, which puts the limit itself on the accepted side.
    just_fits.append(2 * 1024 * 1024 - just_fits.size(), ' ');
    EXPECT_EQ(raw_post(just_fits, json_with_token()).status, 200);
}

TEST_F(McpEndpoint, RoutesOtherPathsAndMethods) {
    EXPECT_EQ(http_request(port(), "POST", "/other", json_with_token(), "{}").status, 404);
    const auto get = http_request(port(), "GET", "/mcp", {{"Authorization", bearer()}}, "");
    EXPECT_EQ(get.status, 405);
    EXPECT_EQ(get.body, "");
    // The token and origin checks run before the method is turned down: without a token GET gives
    // 401, with a bad origin 403, and only a request that passes both gets 405.
    EXPECT_EQ(http_request(port(), "GET", "/mcp", {}, "").status, 401);
    EXPECT_EQ(http_request(port(), "GET", "/mcp",
                           {{"Authorization", bearer()}, {"Origin", "http://evil.example"}}, "")
                  .status,
              403);
    EXPECT_EQ(http_request(port(), "HEAD", "/mcp", {{"Authorization", bearer()}}, "").status, 405);
    const auto deleted = http_request(port(), "DELETE", "/mcp", {{"Authorization", bearer()}}, "");
    EXPECT_EQ(deleted.status, 405);
    EXPECT_EQ(deleted.headers.at("allow"), "GET,HEAD,POST");
}

TEST_F(McpEndpoint, ToolCallsTakeTheirNameAndArgumentsFromParams) {
    // A missing name and one that is not a string both count as an empty name. The failure is
    // reported inside a normal result with isError set, not as a JSON-RPC error.
    const auto no_name = rpc("tools/call", Json::object());
    EXPECT_EQ(
        no_name.json().at("result"),
        (Json{{"content", {{{"text", "Unknown tool: "}, {"type", "text"}}}}, {"isError", true}}));
    const auto number = rpc("tools/call", Json{{"name", 5}});
    EXPECT_EQ(number.json().at("result").at("content").at(0).at("text"), "Unknown tool: ");
    // Tool names are matched with their letter case.
    const auto cased = rpc("tools/call", Json{{"name", "List_providers"}});
    EXPECT_EQ(cased.json().at("result").at("content").at(0).at("text"),
              "Unknown tool: List_providers");
    // Text output of the result object keeps its keys sorted.
    EXPECT_NE(no_name.body.find(
                  R"({"content":[{"text":"Unknown tool: ","type":"text"}],"isError":true})"),
              std::string::npos);
    // A successful result has no isError member at all; the comparison is exact, so adding
    // "isError": false would fail it. With no conversations saved, the text is an empty JSON
    // array.
    const auto listed = rpc("tools/call", Json{{"name", "list_conversations"}});
    EXPECT_EQ(listed.json().at("result"),
              (Json{{"content", {{{"text", "[]"}, {"type", "text"}}}}}));
}

TEST_F(McpEndpoint, SavedDataCallsOfSeveralClientsRunTogetherAndSeeTheLatestRows) {
    // The newest updated_at comes first, so the full list is c4 c3 c2 c1. c4 has no bot and must
    // therefore be missing from the answers for b1 and b2.
    exec(R"(
        INSERT INTO bots (id, name) VALUES ('b1', 'One'), ('b2', 'Two');
        INSERT INTO conversations (id, title, bot_id, created_at, updated_at)
          VALUES ('c1', 'A', 'b1', 'a', '2024-01-01'), ('c2', 'B', 'b2', 'a', '2024-02-01'),
                 ('c3', 'C', 'b1', 'a', '2024-03-01'), ('c4', 'D', NULL, 'a', '2024-04-01');
    )");
    // Each client asks its own question on its own connection, many times over.
    const std::vector<std::pair<Json, std::string>> asks = {
        {Json::object(), "c4 c3 c2 c1"},
        {Json{{"bot_id", "b1"}}, "c3 c1"},
        {Json{{"bot_id", "b2"}}, "c2"},
        {Json{{"limit", 2}}, "c4 c3"},
    };
    // The tool's text is itself a JSON document, so it takes a second parse. The ids are joined
    // with spaces in the order received, which lets one string comparison check both content and
    // order.
    const auto ids_of = [](const mcp::testing::HttpAnswer& answer) {
        std::string ids;
        const Json listed = Json::parse(
            answer.json().at("result").at("content").at(0).at("text").get<std::string>());
        for (const auto& row : listed) {
            ids += (ids.empty() ? "" : " ") + row.at("id").get<std::string>();
        }
        return ids;
    };
    const auto ask = [&](const Json& arguments) {
        return Json{{"jsonrpc", "2.0"},
                    {"id", 1},
                    {"method", "tools/call"},
                    {"params", {{"name", "list_conversations"}, {"arguments", arguments}}}}
            .dump();
    };
    // Declared after everything the tasks capture by reference. The destructor of a future from
    // std::async waits for its task, so even if the test leaves early, no task outlives what it
    // uses.
    std::vector<std::future<std::vector<std::string>>> clients;
    for (int client = 0; client < 8; ++client) {
        // Eight clients share four questions: clients 0 and 4 ask the first one, 1 and 5 the
        // second, and so on. With 20 calls each, 160 calls overlap, and a mix-up between
        // connections shows as a wrong list.
        const Json& arguments = asks[client % asks.size()].first;
        clients.push_back(std::async(std::launch::async, [&, arguments] {
            std::vector<std::string> answers;
            for (const auto& answer :
                 post_on_one_connection(std::vector<std::string>(20, ask(arguments)))) {
                // "status" equals none of the expected lists, so a refused call fails the
                // comparison below instead of throwing while its body is parsed.
                answers.push_back(answer.status == 200 ? ids_of(answer) : "status");
            }
            return answers;
        }));
    }
    for (int client = 0; client < 8; ++client) {
        EXPECT_EQ(clients[client].get(),
                  std::vector<std::string>(20, asks[client % asks.size()].second))
            << "client " << client;
    }
    // Rows written after the calls above are in the next answer.
    exec("INSERT INTO conversations (id, title, bot_id, created_at, updated_at) "
         "VALUES ('c5', 'E', 'b1', 'a', '2024-05-01'); DELETE FROM conversations WHERE id = 'c1'");
    // Before the write the answer for b1 was "c3 c1". c5 belongs to b1 and is the newest, and c1
    // is gone, which leaves "c5 c3"; a cached answer would fail here.
    EXPECT_EQ(ids_of(post_on_one_connection({ask(Json{{"bot_id", "b1"}})}).at(0)), "c5 c3");
}

TEST_F(McpEndpoint, KeepsServingWhileSlowAndIdleConnectionsHang) {
    asio::io_context io;
    // Must be declared after io, so that the sockets are destroyed before the io_context they
    // belong to. They stay open to the end of the test and never send a byte.
    std::vector<asio::ip::tcp::socket> idle;
    for (int i = 0; i < 200; ++i) {
        idle.emplace_back(io).connect(
            {asio::ip::address_v4::loopback(), static_cast<unsigned short>(port())});
    }
    // A body that trickles in and never ends.
    asio::ip::tcp::socket slow(io);
    slow.connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port())});
    // Announces 1000 bytes but sends a single opening brace, so the server is left waiting for the
    // other 999 while the calls below run.
    asio::write(slow,
                asio::buffer(fmt::format(
                    "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                    "Authorization: {}\r\nContent-Length: 1000\r\n\r\n{{",
                    bearer())));
    std::vector<std::future<int>> calls;
    for (int i = 0; i < 8; ++i) {
        calls.push_back(
            std::async(std::launch::async, [this] { return rpc("tools/list").status; }));
    }
    // Every call needs its own new connection while the others hang. If waiting connections used
    // up the server's capacity to serve, these calls would stall or fail.
    for (auto& call : calls) {
        EXPECT_EQ(call.get(), 200);
    }
}

TEST_F(McpEndpoint, KeepAliveConnectionsCarryManyRequests) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port())});
    const std::string body = R"({"jsonrpc":"2.0","id":7,"method":"ping"})";
    const std::string request =
        fmt::format("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                    "Authorization: {}\r\nContent-Length: {}\r\n\r\n{}",
                    bearer(), body.size(), body);
    for (int i = 0; i < 3; ++i) {
        asio::write(socket, asio::buffer(request));
        std::string received;
        char buffer[4096];
        // One read may return only part of an answer. The two closing braces after the message end
        // the JSON body, so finding them means that the whole answer is in. If the server closes
        // the connection, read_some throws, so the loop cannot spin forever.
        while (received.find("Method not found: ping\"}}") == std::string::npos) {
            const auto count = socket.read_some(asio::buffer(buffer));
            received.append(buffer, count);
        }
        // The text starts empty on each pass, so stray bytes left over from the answer before
        // would show up here as a wrong beginning.
        EXPECT_TRUE(received.starts_with("HTTP/1.1 200")) << received;
    }
}

TEST_F(McpEndpoint, ReadsBodiesWithTheHeadAfterItInPiecesChunkedAndPipelined) {
    const auto ping = [](int id) {
        return fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"ping"}})", id);
    };
    const std::string head =
        fmt::format("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                    "Authorization: {}\r\n",
                    bearer());
    const auto sized = [&](const std::string& body) {
        return fmt::format("{}Content-Length: {}\r\n\r\n{}", head, body.size(), body);
    };
    const std::string body = ping(1);
    const std::string whole = sized(body);
    // The index just past the blank line, where the body begins. The cases below cut the request
    // at or near this point.
    const std::size_t head_end = whole.find("\r\n\r\n") + 4;
    struct Case {
        const char* name;
        // Written one after another, with a pause between, on one connection.
        std::vector<std::string> pieces;
        // The ids expected in the answers, in order; their number also decides how many answers
        // are read.
        std::vector<int> ids;
    };
    // The body is 40 bytes long. "in pieces" cuts it into 3, 5 and 32 bytes. "chunked" sends a
    // chunk of 10 bytes (hex a) and one of 30 (hex 1e), and its second piece stops between the CR
    // and LF of a size line. "pipelined" puts three requests into one write, and they must be
    // answered in the order sent.
    const Case cases[] = {
        {"with the head", {whole}, {1}},
        {"after the head", {whole.substr(0, head_end), whole.substr(head_end)}, {1}},
        {"in pieces",
         {whole.substr(0, head_end + 3), whole.substr(head_end + 3, 5), whole.substr(head_end + 8)},
         {1}},
        // The first piece ends inside a chunk's size line.
        {"chunked",
         {head + "Transfer-Encoding: chunked\r\n\r\na",
          fmt::format("\r\n{}\r\n{:x}\r", body.substr(0, 10), body.size() - 10),
          fmt::format("\n{}\r\n0\r\n\r\n", body.substr(10))},
         {1}},
        {"pipelined", {sized(ping(2)) + sized(ping(3)) + sized(ping(4))}, {2, 3, 4}},
    };
    for (const auto& c : cases) {
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        socket.connect(server());
        for (const auto& piece : c.pieces) {
            asio::write(socket, asio::buffer(piece));
            // Without the pause the pieces could arrive together, and the server would not have to
            // carry on from a partial read.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Kept across the reads, since pipelined answers may arrive together and one read can pick
        // up the start of the next.
        beast::flat_buffer buffer;
        for (const int id : c.ids) {
            beast::http::response<beast::http::string_body> response;
            beast::http::read(socket, buffer, response);
            EXPECT_EQ(response.result_int(), 200) << c.name;
            const Json answer = Json::parse(response.body());
            EXPECT_EQ(answer.at("id"), id) << c.name;
            EXPECT_EQ(answer.at("error").at("message"), "Method not found: ping") << c.name;
        }
    }
}

TEST_F(McpEndpoint, DeeplyNestedBodiesAreRefusedWithOrWithoutTheTokenAndTheServerGoesOn) {
    using tarn::testing::Nesting;
    const std::string too_deep =
        "Failed to parse the request body as JSON: JSON nested deeper than 512 levels";
    for (const Nesting nesting : {Nesting::Arrays, Nesting::Objects}) {
        for (const std::size_t depth : tarn::testing::kHostileDepths) {
            const std::string body =
                R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_providers","arguments":)" +
                tarn::testing::nested_json(depth, nesting) + "}}";
            // A million nested objects do not fit in a body.
            if (body.size() > kMaxBodyBytes) {
                // Such a body would be refused for its size with 413, before its depth could
                // matter.
                continue;
            }
            // Names the size rather than the body, which can be up to two mebibytes long.
            SCOPED_TRACE(body.size());
            const auto refused = raw_post(body, {{"Content-Type", "application/json"}});
            EXPECT_EQ(refused.status, 401);
            EXPECT_EQ(refused.json().at("error").at("code"), -32001);
            // With the token the body does reach the parser, which has to give up at its depth
            // limit and report an ordinary parse failure. The same body without the token stops at
            // 401.
            const auto rejected = raw_post(body, json_with_token());
            EXPECT_EQ(rejected.status, 400);
            EXPECT_EQ(rejected.body, too_deep);
        }
    }
    // Recursion without a limit could have exhausted the stack, so a normal answer afterwards is
    // part of what is tested.
    EXPECT_EQ(rpc("tools/list").status, 200);
}

TEST_F(McpEndpoint, AnIdTooLargeForANumberGetsAJsonRpcErrorAndTheConnectionGoesOn) {
    // Both are valid JSON numbers but lie outside the range of a double, which ends near 1.8e308.
    // The 30-digit id tested earlier fits that range and is accepted.
    const std::vector<std::string> overflowing = {"1e400", "-1E+999"};
    std::vector<std::string> bodies;
    for (const auto& number : overflowing) {
        bodies.push_back(
            fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/list"}})", number));
    }
    // Sent last on the same connection, so its answer shows that the refusals before it did not
    // close the connection.
    bodies.push_back(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
    const auto answers = post_on_one_connection(bodies);
    // Asserted and not merely expected, because the answers are indexed below.
    ASSERT_EQ(answers.size(), 3u);
    for (std::size_t i = 0; i < overflowing.size(); ++i) {
        EXPECT_EQ(answers[i].status, 400);
        EXPECT_EQ(answers[i].headers.at("content-type"), "application/json");
        // Unlike other parse failures, which are plain text, this one is a JSON-RPC error. Its id
        // is null because the number could not be read, and the message repeats the number as it
        // was written.
        EXPECT_EQ(answers[i].body,
                  fmt::format(R"({{"jsonrpc":"2.0","id":null,"error":{{"code":-32600,"message":)"
                              R"("Invalid request: [json.exception.out_of_range.406] number )"
                              R"(overflow parsing '{}'"}}}})",
                              overflowing[i]));
    }
    EXPECT_EQ(answers[2].status, 200);
    EXPECT_EQ(
        answers[2].body,
        R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"Method not found: ping"}})");
}

TEST_F(McpEndpoint, ServesTheTokenHolderWhileHundredsOfSlowHeadsHoldConnections) {
    asio::io_context io;
    std::vector<asio::ip::tcp::socket> slow;
    for (int i = 0; i < 600; ++i) {
        auto& socket = slow.emplace_back(io);
        socket.connect(server());
        // Stops in the middle of the Host value, so none of these heads is ever complete and the
        // server cannot yet know whether the sender holds the token.
        asio::write(socket, asio::buffer(std::string_view("POST /mcp HTTP/1.1\r\nHost: 127")));
    }
    for (int i = 0; i < 3; ++i) {
        // Each call opens another connection on top of the 600, so the server has to accept and
        // answer newcomers while the slow heads are still there.
        EXPECT_EQ(rpc("tools/list").status, 200);
    }
}

TEST_F(McpEndpoint, AHeadStillTricklingInAfterAFewSecondsIsCutOff) {
    using namespace std::chrono_literals;
    const std::string ping = R"({"jsonrpc":"2.0","id":7,"method":"ping"})";
    const std::string answered =
        fmt::format("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                    "Authorization: {}\r\nContent-Length: {}\r\n\r\n{}",
                    bearer(), ping.size(), ping);
    struct Case {
        const char* name;
        // Answered on the connection before the slow head.
        int requests_before;
    };
    // The second case checks that the limit also holds for a later head: two answered requests
    // must not free the connection from it.
    const Case cases[] = {
        {"the first head of a connection", 0},
        {"a head after answered requests on a kept connection", 2},
    };
    for (const auto& c : cases) {
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        socket.connect(server());
        beast::flat_buffer buffer;
        for (int i = 0; i < c.requests_before; ++i) {
            asio::write(socket, asio::buffer(answered));
            beast::http::response<beast::http::string_body> response;
            beast::http::read(socket, buffer, response);
            ASSERT_EQ(response.result_int(), 200u) << c.name;
        }
        // One thread receives while this one sends. An asio socket object must not be used from
        // two threads at once without synchronisation, but the plain system calls on its
        // descriptor may be.
        const int fd = socket.native_handle();
        // Ends when the server closes the connection.
        auto closed = std::async(std::launch::async, [fd] {
            char byte = 0;
            // Gives 0 when the server closes the connection, -1 when it is reset, and 1 if the
            // server sends anything.
            return ::recv(fd, &byte, 1, 0);
        });
        // An unfinished header whose value grows by one x at a time, so the connection is never
        // idle for long; a limit on idle time alone would not cut it off. MSG_NOSIGNAL keeps a
        // send after the close from raising SIGPIPE and ending the test process.
        const std::string head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        // One byte every half second, for at most 20 s (the head limit is a few seconds).
        for (int i = 0; i < 40 && closed.wait_for(500ms) == std::future_status::timeout; ++i) {
            ::send(fd, "x", 1, MSG_NOSIGNAL);
        }
        // Asks without waiting whether the receiving thread has finished. This has to be settled
        // before the shutdown below, which would end that thread too.
        const bool cut_off = closed.wait_for(0s) == std::future_status::ready;
        // Wakes the blocked recv; otherwise closed.get() would wait forever and the test would
        // hang instead of failing.
        if (!cut_off) {
            ::shutdown(fd, SHUT_RDWR);
        }
        EXPECT_TRUE(cut_off) << c.name;
        // A result of 1 would mean that the server sent an answer. The connection has to end
        // without one.
        EXPECT_LE(closed.get(), 0) << c.name;
    }
}

TEST_F(McpEndpoint, ALargeSavedDataAnswerReadLateArrivesWholeTwiceOnOneConnection) {
    // About 8 MB of content, far more than the socket buffers hold.
    constexpr std::size_t kContentBytes = 8'000'000;
    // hex() writes two digits for each byte, so a blob of 4,000,000 zero bytes becomes 8,000,000
    // characters of '0', and the test need not send them as SQL text.
    exec(fmt::format(R"(
        INSERT INTO conversations (id, title, created_at, updated_at)
          VALUES ('big', 'Big', 'a', 'b');
        INSERT INTO messages (id, conversation_id, role, content, sequence, created_at)
          VALUES ('m1', 'big', 'user', hex(zeroblob({})), 1, 'x');
    )",
                     kContentBytes / 2));
    const Json call = {
        {"jsonrpc", "2.0"},
        {"id", 1},
        {"method", "tools/call"},
        {"params",
         {{"name", "read_conversation_messages"}, {"arguments", {{"conversation_id", "big"}}}}}};
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    // Opened by hand because the receive buffer has to be set before connecting: TCP settles its
    // window scaling during the handshake.
    socket.open(asio::ip::tcp::v4());
    // A small window: most of the answer waits on the server's side until the client reads.
    socket.set_option(asio::socket_base::receive_buffer_size(4096));
    socket.connect(server());
    beast::flat_buffer buffer;
    // The second round shows that the connection is still usable and in step after an answer that
    // had to be sent in many parts.
    for (int round = 0; round < 2; ++round) {
        beast::http::request<beast::http::string_body> request(beast::http::verb::post, "/mcp",
                                                               11);
        request.set(beast::http::field::host, "127.0.0.1");
        for (const auto& [name, value] : json_with_token()) {
            request.set(name, value);
        }
        request.body() = call.dump();
        request.prepare_payload();
        beast::http::write(socket, request);
        // Read late: the server has long filled what the socket takes.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        beast::http::response_parser<beast::http::string_body> parser;
        // Beast limits the body of a response by default, to about the size of this answer, so the
        // limit is lifted for the read to succeed.
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        beast::http::read(socket, buffer, parser);
        const auto& response = parser.get();
        ASSERT_EQ(response.result_int(), 200u) << round;
        EXPECT_TRUE(response.keep_alive()) << round;
        // Two parses again: the HTTP body is the JSON-RPC answer, and the text inside its result
        // is the JSON list of messages.
        const Json messages = Json::parse(result_text(Json::parse(response.body()).at("result")));
        ASSERT_EQ(messages.size(), 1u) << round;
        // Compares all the characters, so a part lost, cut short or sent twice at any point is
        // noticed.
        EXPECT_EQ(messages[0].at("content"), std::string(kContentBytes, '0')) << round;
    }
}

TEST_F(McpEndpoint, HostCheckCoversGetAndHeadAndIgnoresLetterCase) {
    struct Case {
        const char* host;
        int get;
        int post;
    };
    // The status tells how far a request got: 403 means that the host was refused, while 405 for
    // GET and HEAD and 200 for POST mean that it was accepted. localhost.evil.example shows that
    // the whole name has to match, not just its beginning.
    const Case cases[] = {
        {"evil.example", 403, 403},
        {"evil.example:6274", 403, 403},
        {"localhost.evil.example", 403, 403},
        {"127.0.0.1.nip.io:80", 403, 403},
        {"LOCALHOST", 405, 200},
        {"LocalHost:6274", 405, 200},
        {"[::1]:6274", 405, 200},
    };
    const Headers token = {{"Authorization", bearer()}};
    for (const auto& c : cases) {
        Headers with_host = token;
        with_host.emplace_back("Host", c.host);
        EXPECT_EQ(http_request(port(), "GET", "/mcp", with_host, "").status, c.get) << c.host;
        EXPECT_EQ(http_request(port(), "HEAD", "/mcp", with_host, "").status, c.get) << c.host;
        EXPECT_EQ(rpc("tools/list", Json::object(), {{"Host", c.host}}).status, c.post) << c.host;
    }
}

TEST_F(McpEndpoint, RefusesEmptyDisguisedAndRepeatedHostsAndOrigins) {
    const std::string forbidden_host =
        R"({"jsonrpc":"2.0","id":1,"error":{"code":-32002,"message":"Forbidden host for local MCP server."}})";
    const std::string forbidden_origin =
        R"({"jsonrpc":"2.0","id":1,"error":{"code":-32002,"message":"Forbidden origin for local MCP server."}})";
    struct Case {
        // Header lines as sent, each ending in CRLF.
        std::string lines;
        // The body of the POST's answer; empty for a success.
        std::string refusal;
    };
    // A repeated Host or Origin is refused even when both lines are the same or one of them is
    // fine, so neither the first nor the last value wins. After a bracketed address only a port
    // may follow. The last case sends no Host line at all, which is accepted, whereas an empty one
    // is not.
    const Case cases[] = {
        {"Host: \r\n", forbidden_host},
        {"Host:\r\n", forbidden_host},
        {"Host: [::1].evil.example\r\n", forbidden_host},
        {"Host: [::1].evil.example:6274\r\n", forbidden_host},
        {"Host: [::1]evil\r\n", forbidden_host},
        {"Host: [::1\r\n", forbidden_host},
        {"Host: localhost:evil.example\r\n", forbidden_host},
        {"Host: 127.0.0.1:80:80\r\n", forbidden_host},
        {"Host: 127.0.0.1\r\nHost: 127.0.0.1\r\n", forbidden_host},
        {"Host: evil.example\r\nHost: 127.0.0.1\r\n", forbidden_host},
        {"Host: 127.0.0.1\r\nHost: evil.example\r\n", forbidden_host},
        {"Host: 127.0.0.1\r\nOrigin: http://localhost\r\nOrigin: http://localhost\r\n",
         forbidden_origin},
        {"Host: 127.0.0.1\r\nOrigin: http://localhost\r\nOrigin: http://evil.example\r\n",
         forbidden_origin},
        {"Host: 127.0.0.1\r\nOrigin: http://evil.example\r\nOrigin: http://localhost\r\n",
         forbidden_origin},
        {"Host: [::1]:6274\r\n", ""},
        {"Host: [::1]\r\n", ""},
        {"Host: localhost:6274\r\nOrigin: http://localhost:3000\r\n", ""},
        {"", ""},
    };
    const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        // The lines go in right after the request line, exactly as they stand in the case.
        const auto posted = exchange(fmt::format(
            "POST /mcp HTTP/1.1\r\n{}Content-Type: application/json\r\nAuthorization: {}\r\n"
            "Content-Length: {}\r\n\r\n{}",
            c.lines, bearer(), body.size(), body));
        const auto got = exchange(
            fmt::format("GET /mcp HTTP/1.1\r\n{}Authorization: {}\r\n\r\n", c.lines, bearer()));
        if (c.refusal.empty()) {
            EXPECT_EQ(posted.status, 200);
            // GET is never served on this path, so 405 is its sign that the host and origin checks
            // were passed.
            EXPECT_EQ(got.status, 405);
            continue;
        }
        EXPECT_EQ(posted.status, 403);
        EXPECT_EQ(posted.body, c.refusal);
        EXPECT_EQ(got.status, 403);
        // The same refusal has no body for GET, while POST gets a JSON-RPC error with the
        // request's id.
        EXPECT_EQ(got.body, "");
    }
}

} // namespace
} // namespace tarn::mcp::server
