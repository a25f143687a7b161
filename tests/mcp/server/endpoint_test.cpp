#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "mcp/mcp_fixture.hpp"
#include "mcp/tools/catalog.hpp"

namespace tarn::mcp::server {
namespace {

namespace asio = boost::asio;
using mcp::testing::Headers;
using mcp::testing::http_request;

class McpEndpoint : public mcp::testing::McpServerTest {
protected:
    mcp::testing::HttpAnswer raw_post(std::string_view body, Headers headers) {
        return http_request(port(), "POST", "/mcp", headers, body);
    }
    Headers json_with_token() {
        return {{"Content-Type", "application/json"}, {"Authorization", bearer()}};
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
    EXPECT_EQ(answer.body.find(R"({"jsonrpc":"2.0","id":1,"result":{"tools":[)"), 0u);
}

TEST_F(McpEndpoint, InitializeNegotiatesOneOfTheThreeVersions) {
    struct Case {
        Json params;
        const char* negotiated;
    };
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
    const std::string unauthorized =
        R"({"jsonrpc":"2.0","id":"abc","error":{"code":-32001,"message":"Unauthorized. Include the local MCP bearer token in the Authorization header."}})";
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
    const auto with = [&](Headers extra) {
        Headers all = json;
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    };
    const std::string token = bearer();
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
    for (const auto& c : cases) {
        const auto answer = raw_post(body, c.headers);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        EXPECT_EQ(answer.body, c.body);
    }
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
    EXPECT_EQ(rpc("tools/list", Json::object(), {{"mcp-protocol-version", "   "}}).status, 200);
}

TEST_F(McpEndpoint, AnswersIdsNotificationsAndUnknownMethods) {
    const auto no_id = post(Json{{"jsonrpc", "2.0"}, {"method", "tools/list"}});
    EXPECT_EQ(no_id.json().at("id"), nullptr);
    const auto null_id = post(Json{{"jsonrpc", "1.0"}, {"id", nullptr}, {"method", "ping"}});
    EXPECT_EQ(null_id.status, 200);
    EXPECT_EQ(
        null_id.body,
        R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"Method not found: ping"}})");
    const auto huge_id =
        raw_post(R"({"jsonrpc":"2.0","id":123456789012345678901234567890,"method":"tools/list"})",
                 json_with_token());
    EXPECT_EQ(huge_id.status, 200);
    EXPECT_TRUE(huge_id.json().at("id").is_number());

    const auto notified =
        post(Json{{"jsonrpc", "2.0"}, {"id", 4}, {"method", "notifications/initialized"}});
    EXPECT_EQ(notified.status, 202);
    EXPECT_EQ(notified.body, "");
    const auto bare = post(Json{{"jsonrpc", "2.0"}, {"id", 4}, {"method", "notifications"}});
    EXPECT_EQ(bare.json().at("error").at("code"), -32601);
}

TEST_F(McpEndpoint, RejectsBodiesBeforeLookingAtTheToken) {
    struct Case {
        std::string body;
        Headers headers;
        int status;
        std::string prefix;
    };
    const Headers json_only = {{"Content-Type", "application/json"}};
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
         {{"Content-Type", "text/plain"}},
         415,
         "Expected request with `Content-Type: application/json`"},
        {R"({"jsonrpc":"2.0","method":"tools/list"})",
         {},
         415,
         "Expected request with `Content-Type: application/json`"},
    };
    for (const auto& c : cases) {
        const auto answer = raw_post(c.body, c.headers);
        EXPECT_EQ(answer.status, c.status) << c.body;
        EXPECT_TRUE(answer.body.starts_with(c.prefix)) << answer.body;
        EXPECT_EQ(answer.headers.at("content-type"), "text/plain; charset=utf-8");
    }
    // Media types with parameters or a +json subtype are JSON.
    for (const char* type : {"application/json; charset=utf-8", "application/vnd.mcp+json"}) {
        const auto answer = raw_post(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})",
                                     {{"Content-Type", type}, {"Authorization", bearer()}});
        EXPECT_EQ(answer.status, 200) << type;
    }
}

TEST_F(McpEndpoint, BodiesOverTwoMebibytesAreRefusedAndTheServerGoesOn) {
    const std::string big(2 * 1024 * 1024 + 1, ' ');
    const auto answer = raw_post(big, json_with_token());
    EXPECT_EQ(answer.status, 413);
    EXPECT_EQ(answer.body, "Failed to buffer the request body: length limit exceeded");
    std::string just_fits = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
    just_fits.append(2 * 1024 * 1024 - just_fits.size(), ' ');
    EXPECT_EQ(raw_post(just_fits, json_with_token()).status, 200);
}

TEST_F(McpEndpoint, RoutesOtherPathsAndMethods) {
    EXPECT_EQ(http_request(port(), "POST", "/other", json_with_token(), "{}").status, 404);
    const auto get = http_request(port(), "GET", "/mcp", {{"Authorization", bearer()}}, "");
    EXPECT_EQ(get.status, 405);
    EXPECT_EQ(get.body, "");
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
    const auto no_name = rpc("tools/call", Json::object());
    EXPECT_EQ(
        no_name.json().at("result"),
        (Json{{"content", {{{"text", "Unknown tool: "}, {"type", "text"}}}}, {"isError", true}}));
    const auto number = rpc("tools/call", Json{{"name", 5}});
    EXPECT_EQ(number.json().at("result").at("content").at(0).at("text"), "Unknown tool: ");
    const auto cased = rpc("tools/call", Json{{"name", "List_providers"}});
    EXPECT_EQ(cased.json().at("result").at("content").at(0).at("text"),
              "Unknown tool: List_providers");
    // Text output of the result object keeps its keys sorted.
    EXPECT_NE(no_name.body.find(
                  R"({"content":[{"text":"Unknown tool: ","type":"text"}],"isError":true})"),
              std::string::npos);
    const auto listed = rpc("tools/call", Json{{"name", "list_conversations"}});
    EXPECT_EQ(listed.json().at("result"),
              (Json{{"content", {{{"text", "[]"}, {"type", "text"}}}}}));
}

TEST_F(McpEndpoint, KeepsServingWhileSlowAndIdleConnectionsHang) {
    asio::io_context io;
    std::vector<asio::ip::tcp::socket> idle;
    for (int i = 0; i < 200; ++i) {
        idle.emplace_back(io).connect(
            {asio::ip::address_v4::loopback(), static_cast<unsigned short>(port())});
    }
    // A body that trickles in and never ends.
    asio::ip::tcp::socket slow(io);
    slow.connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port())});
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
        while (received.find("Method not found: ping\"}}") == std::string::npos) {
            const auto count = socket.read_some(asio::buffer(buffer));
            received.append(buffer, count);
        }
        EXPECT_TRUE(received.starts_with("HTTP/1.1 200")) << received;
    }
}

} // namespace
} // namespace tarn::mcp::server
