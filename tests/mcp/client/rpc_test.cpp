/*
 * Checks the steps between raw text and typed values in the MCP client, without a server or a
 * process. Requests are written and answers matched to a request id, from a plain JSON body or
 * from an event stream. The answer to initialize then settles the protocol version, and tool
 * definitions and results are read with the server's keys and written with the client's own. Most
 * cases compare exact texts, so a change of key order or wording shows up here.
 */
#include "mcp/client/rpc.hpp"

#include <gtest/gtest.h>

#include "mcp/client/handshake.hpp"
#include "mcp/client/http_transport.hpp"
#include "mcp/client/tool_records.hpp"

namespace tarn::mcp::client {
namespace {

WireJson wire(std::string_view text) {
    return WireJson::parse(text);
}

TEST(McpRpc, RequestsAndNotificationsAreWrittenCompactInTheirKeyOrder) {
    EXPECT_EQ(write_request({1, "initialize", initialize_params()}),
              R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{},)"
              R"("clientInfo":{"name":"Vesk Tarn","version":"0.12.0"},)"
              R"("protocolVersion":"2025-11-25"}})");
    // Without an id the message is a notification. Both the id and the params are left out, not
    // written as null.
    EXPECT_EQ(write_request({std::nullopt, "notifications/initialized", std::nullopt}),
              R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    // Sorting reaches into nested objects: arguments comes before name, and a before b inside it.
    EXPECT_EQ(
        write_request({3, "tools/call", wire(R"({"name":"t","arguments":{"b":1,"a":2}})")}),
        R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"arguments":{"a":2,"b":1},"name":"t"}})");
}

TEST(McpRpc, OnlyAResponseAddressedToTheRequestMatches) {
    // An outcome is one of three: the result, nullopt for a message that is not the answer, or an
    // error that ends the request.
    struct Case {
        const char* message;
        MatchOutcome outcome;
    };
    // The id must be the integer 3, so "3", 3.0 and -3 do not match, and a null result does not
    // count as an answer. A batch is searched in order: the entry with id 7 is passed over, but an
    // entry without jsonrpc fails the batch even though a good answer follows it.
    const std::vector<Case> cases = {
        {R"({"jsonrpc":"2.0","id":3,"result":{"ok":true}})", wire(R"({"ok":true})")},
        {R"({"jsonrpc":"2.0","id":"3","result":{}})", std::nullopt},
        {R"({"jsonrpc":"2.0","id":3.0,"result":{}})", std::nullopt},
        {R"({"jsonrpc":"2.0","id":-3,"result":{}})", std::nullopt},
        {R"({"jsonrpc":"2.0","id":3,"result":null})", std::nullopt},
        {R"({"jsonrpc":"2.0","method":"notifications/progress"})", std::nullopt},
        {R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"Method not found"}})",
         fail("MCP error: Method not found")},
        {R"({"jsonrpc":"2.0","id":3,"error":{"code":1.5,"message":"x"}})",
         fail("Failed to parse JSON-RPC response: invalid type: floating point `1.5`, expected "
              "i64")},
        {R"({"jsonrpc":"2.0","id":3,"error":{"code":1}})",
         fail("Failed to parse JSON-RPC response: missing field `message`")},
        {R"({"level":"info"})", fail("Failed to parse JSON-RPC response: missing field `jsonrpc`")},
        {R"([{"jsonrpc":"2.0","id":7,"result":1},{"jsonrpc":"2.0","id":3,"result":{"ok":true}}])",
         wire(R"({"ok":true})")},
        {R"([{"id":3},{"jsonrpc":"2.0","id":3,"result":1}])",
         fail("Failed to parse JSON-RPC response: missing field `jsonrpc`")},
        {"[]", std::nullopt},
    };
    for (const auto& [message, outcome] : cases) {
        SCOPED_TRACE(message);
        EXPECT_EQ(parse_matching_response(wire(message), 3), outcome);
    }
}

TEST(McpRpc, AJsonBodyWithoutTheAnswerIsAnError) {
    // A JSON body is all there is to read, so a missing answer is an error here, while
    // parse_matching_response returns nullopt for it.
    EXPECT_EQ(parse_json_response(R"({"jsonrpc":"2.0","id":3})", 3).error(),
              "Received a JSON-RPC response for an unexpected request id");
    EXPECT_TRUE(
        parse_json_response("{", 3).error().starts_with("Failed to parse JSON-RPC response: "));
}

TEST(McpRpc, EventStreamsAreReadEventByEvent) {
    struct Case {
        const char* body;
        Result<WireJson> outcome;
    };
    // The cases cover CRLF line ends, one message split over two data lines, a last event without
    // its blank line, and two foreign messages before the answer. [DONE] is passed over without a
    // parse error. Field names are taken literally, so "DATA" and " data" are not data lines and
    // the stream ends without an answer.
    const std::vector<Case> cases = {
        {"event: message\r\ndata: {\"jsonrpc\":\"2.0\",\"id\":3,\"result\":1}\r\n\r\n", 1},
        {"data: {\"jsonrpc\":\"2.0\",\ndata: \"id\":3,\"result\":2}\n\n", 2},
        {"data:{\"jsonrpc\":\"2.0\",\"id\":3,\"result\":3}", 3},
        {"data: {\"jsonrpc\":\"2.0\",\"method\":\"n\"}\n\ndata: {\"jsonrpc\":\"2.0\",\"id\":2,"
         "\"result\":0}\n\ndata: {\"jsonrpc\":\"2.0\",\"id\":3,\"result\":4}\n\n",
         4},
        {"data: [DONE]\n\n",
         fail("HTTP MCP server returned an event stream without a matching response")},
        {"DATA: {\"jsonrpc\":\"2.0\",\"id\":3,\"result\":1}\n\n",
         fail("HTTP MCP server returned an event stream without a matching response")},
        {" data: {\"jsonrpc\":\"2.0\",\"id\":3,\"result\":1}\n\n",
         fail("HTTP MCP server returned an event stream without a matching response")},
    };
    for (const auto& [body, outcome] : cases) {
        SCOPED_TRACE(body);
        EXPECT_EQ(parse_sse_response(body, 3), outcome);
    }
    // Unlike [DONE], data that starts as JSON and breaks off is an error at once.
    EXPECT_TRUE(parse_sse_response("data: {\"jsonrpc\":\n\n", 3)
                    .error()
                    .starts_with("Failed to parse streamed JSON-RPC response: "));
}

TEST(McpRpc, TheInitializeAnswerSettlesTheVersionPerTransport) {
    // A missing result, or a version that is not a string, counts as 2025-11-25.
    EXPECT_EQ(validate_initialize_result(McpTransport::Stdio, std::nullopt), "2025-11-25");
    EXPECT_EQ(validate_initialize_result(McpTransport::Stdio, wire(R"({"protocolVersion":7})")),
              "2025-11-25");
    EXPECT_EQ(validate_initialize_result(McpTransport::StreamableHttp,
                                         wire(R"({"protocolVersion":" 2025-06-18 "})")),
              "2025-06-18");
    // 2024-11-05 is accepted over stdio only. The same answer over Streamable HTTP is an error,
    // because that version used another HTTP transport.
    EXPECT_EQ(validate_initialize_result(McpTransport::Stdio,
                                         wire(R"({"protocolVersion":"2024-11-05"})")),
              "2024-11-05");
    EXPECT_EQ(validate_initialize_result(McpTransport::StreamableHttp,
                                         wire(R"({"protocolVersion":"2024-11-05"})"))
                  .error(),
              "Unsupported MCP protocol version '2024-11-05' for Streamable HTTP. Supported "
              "versions: 2025-11-25, 2025-06-18, 2025-03-26. MCP 2024-11-05 requires the "
              "deprecated HTTP+SSE transport, which Vesk does not support.");
}

TEST(McpRpc, ConfiguredHeadersAreTrimmedLoweredAndChecked) {
    // Blanks around the name and the value are dropped and the name is lowered, as HTTP header
    // names ignore case.
    auto built = build_header_map({{" X-Client-Tag ", " blue "}});
    ASSERT_TRUE(built);
    ASSERT_EQ(built->size(), 1u);
    EXPECT_EQ(built->at(0).name, "x-client-tag");
    EXPECT_EQ(built->at(0).value, "blue");
    EXPECT_EQ(build_header_map({{"X Tag", "v"}}).error(),
              "Invalid HTTP header name 'X Tag': invalid HTTP header name");
    // A line break in a value would end the header and start another, so it is refused. The
    // message names the header but does not repeat the value.
    EXPECT_EQ(build_header_map({{"X-Tag", "a\nb"}}).error(),
              "Invalid HTTP header value for 'X-Tag': failed to parse header value");
    // The flag marks an expired session, which has a fixed text. Without it the error's own text
    // is passed on.
    EXPECT_EQ(http_message_error({true, ""}), "HTTP MCP session expired");
    EXPECT_EQ(http_message_error({false, "boom"}), "boom");
}

TEST(McpRpc, TheInitializeSummaryKeepsOnlyTheTextsThatNameTheServer) {
    // Only string values of known keys are kept. In the fourth case protocolVersion 1 and name 2
    // are numbers and title is not a kept key, so just version "3" remains. The last case shows
    // that a line break stays escaped while U+202E is written as the character itself.
    const struct {
        std::optional<WireJson> result;
        const char* summary;
    } cases[] = {
        {std::nullopt, "{}"},
        {wire("[]"), "{}"},
        {wire(R"({"protocolVersion":"2025-11-25","capabilities":{"tools":{}},"instructions":"i"})"),
         R"({"protocolVersion":"2025-11-25"})"},
        {wire(R"({"protocolVersion":1,"serverInfo":{"name":2,"version":"3","title":"t"}})"),
         R"({"serverInfo":{"version":"3"}})"},
        {wire(R"({"serverInfo":{"name":"a\nb\u202e"}})"),
         "{\"serverInfo\":{\"name\":\"a\\nb\u202e\"}}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(initialize_summary(c.result), c.summary) << c.summary;
    }
}

TEST(McpToolRecords, ServerKeysAreReadAndSnakeCaseKeysWritten) {
    // The schema is read from inputSchema and written as input_schema, and an absent description
    // becomes an empty text.
    auto tool = read_tool_def(wire(R"({"name":"t","inputSchema":{"type":"object","a":1}})"));
    ASSERT_TRUE(tool);
    EXPECT_EQ(to_json_text(write_tool_def(*tool)),
              R"({"name":"t","description":"","input_schema":{"a":1,"type":"object"}})");
    // Null is not treated like an absent description: it is an error.
    EXPECT_EQ(read_tool_def(wire(R"({"name":"t","description":null})")).error(),
              "invalid type: null, expected a string");
    // Both spellings are read into one field, so a tool that has both is refused as a duplicate.
    EXPECT_EQ(read_tool_def(wire(R"({"name":"t","inputSchema":1,"input_schema":2})")).error(),
              "duplicate field `input_schema`");
    // One unreadable tool, here the one without a name, fails the whole list instead of being
    // dropped.
    EXPECT_FALSE(read_tool_list(wire(R"([{"name":"a"},{"description":"b"}])")));

    auto result = read_tool_result(wire(R"({"content":[],"isError":true})"));
    ASSERT_TRUE(result);
    EXPECT_EQ(to_json_text(write_tool_result(*result)),
              R"({"content":[],"is_error":true,"structured_content":null})");
    // content is the required field of a result. An absent structuredContent is written as null,
    // as shown above.
    EXPECT_EQ(read_tool_result(wire(R"({"structuredContent":{}})")).error(),
              "missing field `content`");
    // The delimiter j is needed because the text contains a closing bracket followed by a quote,
    // which would end a plain raw string.
    EXPECT_EQ(to_json_text(write_tool_result(no_result_substitute())),
              R"j({"content":[{"text":"(no result)","type":"text"}],"is_error":false,)j"
              R"j("structured_content":null})j");
}

} // namespace
} // namespace tarn::mcp::client
