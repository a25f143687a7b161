#include <gtest/gtest.h>

#include "mcp/server/protocol.hpp"

namespace tarn::mcp::server {
namespace {

constexpr const char* kHttpList = "2025-11-25, 2025-06-18, 2025-03-26";

TEST(McpProtocol, AcceptsTrimmedVersionsOfTheTransportsList) {
    struct Case {
        McpTransport transport;
        const char* offered;
        const char* accepted;
    };
    for (const auto& c : {Case{McpTransport::StreamableHttp, " 2025-06-18 ", "2025-06-18"},
                          Case{McpTransport::StreamableHttp, "2025-11-25", "2025-11-25"},
                          Case{McpTransport::Stdio, "2024-11-05", "2024-11-05"},
                          Case{McpTransport::Stdio, "\t2025-03-26\n", "2025-03-26"}}) {
        const auto version = validate_negotiated_protocol_version(c.transport, c.offered);
        ASSERT_TRUE(version) << c.offered;
        EXPECT_EQ(*version, c.accepted);
    }
}

TEST(McpProtocol, RefusesWithTheTransportsMessage) {
    struct Case {
        McpTransport transport;
        const char* offered;
        std::string message;
    };
    const Case cases[] = {
        {McpTransport::StreamableHttp, "2024-11-05",
         std::string("Unsupported MCP protocol version '2024-11-05' for Streamable HTTP. Supported "
                     "versions: ") +
             kHttpList +
             ". MCP 2024-11-05 requires the deprecated HTTP+SSE transport, which Vesk does not "
             "support."},
        {McpTransport::StreamableHttp, "2024-11-5",
         std::string("Unsupported MCP protocol version '2024-11-5' for Streamable HTTP. Supported "
                     "versions: ") +
             kHttpList + "."},
        {McpTransport::StreamableHttp, "",
         std::string("Unsupported MCP protocol version '' for Streamable HTTP. Supported "
                     "versions: ") +
             kHttpList + "."},
        {McpTransport::Stdio, "2099-01-01",
         "Unsupported MCP protocol version '2099-01-01' for stdio. Supported versions: 2025-11-25, "
         "2025-06-18, 2025-03-26, 2024-11-05."},
    };
    for (const auto& c : cases) {
        const auto version = validate_negotiated_protocol_version(c.transport, c.offered);
        ASSERT_FALSE(version) << c.offered;
        EXPECT_EQ(version.error(), c.message);
    }
}

TEST(McpProtocol, TiersAndWarningsCompareWithoutTrimming) {
    EXPECT_EQ(protocol_compatibility_warning(McpTransport::Stdio, "2025-11-25"), std::nullopt);
    EXPECT_EQ(protocol_compatibility_warning(McpTransport::StreamableHttp, "2025-06-18"),
              "Connected using an older MCP version. Most tools should work, but a few newer "
              "capabilities may be limited.");
    EXPECT_EQ(protocol_compatibility_warning(McpTransport::Stdio, "2025-03-26"),
              "Connected using an older MCP version. Most tools should work, but some newer "
              "capabilities may be limited.");
    EXPECT_EQ(protocol_compatibility_warning(McpTransport::Stdio, " 2025-11-25"),
              "Connected using an older MCP version. Basic tools may work, but some features "
              "could be limited.");
    EXPECT_EQ(support_tier_name(support_tier_for_version("2025-11-25")), "latest");
    EXPECT_EQ(support_tier_name(support_tier_for_version("2025-06-18")), "stable");
    EXPECT_EQ(support_tier_name(support_tier_for_version("2025-03-26")), "legacy");
    EXPECT_EQ(support_tier_name(support_tier_for_version("2024-11-05")), "best_effort");
}

} // namespace
} // namespace tarn::mcp::server
