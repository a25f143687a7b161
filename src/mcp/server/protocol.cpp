#include "mcp/server/protocol.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/text/utf8.hpp"

namespace tarn::mcp::server {

namespace {

constexpr std::array<std::string_view, 4> kStdioVersions = {"2025-11-25", "2025-06-18",
                                                            "2025-03-26", "2024-11-05"};
constexpr std::array<std::string_view, 3> kHttpVersions = {"2025-11-25", "2025-06-18",
                                                           "2025-03-26"};
constexpr std::string_view kSseOnlyVersion = "2024-11-05";

} // namespace

std::span<const std::string_view> supported_protocol_versions(McpTransport transport) {
    if (transport == McpTransport::Stdio) {
        return kStdioVersions;
    }
    return kHttpVersions;
}

Result<std::string> validate_negotiated_protocol_version(McpTransport transport,
                                                         std::string_view version) {
    const std::string_view trimmed = platform::text::trim_unicode_whitespace(version);
    const auto versions = supported_protocol_versions(transport);
    if (std::ranges::find(versions, trimmed) != versions.end()) {
        return std::string(trimmed);
    }
    return fail(unsupported_protocol_message(transport, trimmed));
}

std::string unsupported_protocol_message(McpTransport transport, std::string_view version) {
    const std::string list =
        fmt::format("{}", fmt::join(supported_protocol_versions(transport), ", "));
    if (transport == McpTransport::Stdio) {
        return fmt::format(
            "Unsupported MCP protocol version '{}' for stdio. Supported versions: {}.", version,
            list);
    }
    if (version == kSseOnlyVersion) {
        return fmt::format(
            "Unsupported MCP protocol version '{}' for Streamable HTTP. Supported versions: {}. "
            "MCP 2024-11-05 requires the deprecated HTTP+SSE transport, which Vesk does not "
            "support.",
            version, list);
    }
    return fmt::format(
        "Unsupported MCP protocol version '{}' for Streamable HTTP. Supported versions: {}.",
        version, list);
}

std::optional<std::string> protocol_compatibility_warning(McpTransport, std::string_view version) {
    switch (support_tier_for_version(version)) {
    case McpProtocolSupportTier::Latest:
        return std::nullopt;
    case McpProtocolSupportTier::Stable:
        return "Connected using an older MCP version. Most tools should work, but a few newer "
               "capabilities may be limited.";
    case McpProtocolSupportTier::Legacy:
        return "Connected using an older MCP version. Most tools should work, but some newer "
               "capabilities may be limited.";
    case McpProtocolSupportTier::BestEffort:
        break;
    }
    return "Connected using an older MCP version. Basic tools may work, but some features could "
           "be limited.";
}

McpProtocolSupportTier support_tier_for_version(std::string_view version) {
    if (version == "2025-11-25") {
        return McpProtocolSupportTier::Latest;
    }
    if (version == "2025-06-18") {
        return McpProtocolSupportTier::Stable;
    }
    if (version == "2025-03-26") {
        return McpProtocolSupportTier::Legacy;
    }
    return McpProtocolSupportTier::BestEffort;
}

std::string_view support_tier_name(McpProtocolSupportTier tier) {
    switch (tier) {
    case McpProtocolSupportTier::Latest:
        return "latest";
    case McpProtocolSupportTier::Stable:
        return "stable";
    case McpProtocolSupportTier::Legacy:
        return "legacy";
    case McpProtocolSupportTier::BestEffort:
        break;
    }
    return "best_effort";
}

} // namespace tarn::mcp::server
