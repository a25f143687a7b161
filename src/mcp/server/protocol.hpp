#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.hpp"

// The MCP revisions the application speaks, per transport, and the texts that judge a version.
namespace tarn::mcp::server {

enum class McpTransport { Stdio, StreamableHttp };

enum class McpProtocolSupportTier { Latest, Stable, Legacy, BestEffort };

inline constexpr std::string_view kLatestProtocolVersion = "2025-11-25";
// Assumed when a request names no usable version.
inline constexpr std::string_view kDefaultHttpProtocolVersion = "2025-03-26";

// Newest first.
std::span<const std::string_view> supported_protocol_versions(McpTransport transport);

// The version trimmed when the transport supports it; otherwise unsupported_protocol_message.
Result<std::string> validate_negotiated_protocol_version(McpTransport transport,
                                                         std::string_view version);

std::string unsupported_protocol_message(McpTransport transport, std::string_view version);

// Compares without trimming; the transport does not change the answer.
std::optional<std::string> protocol_compatibility_warning(McpTransport transport,
                                                          std::string_view version);

McpProtocolSupportTier support_tier_for_version(std::string_view version);

// "latest", "stable", "legacy", "best_effort".
std::string_view support_tier_name(McpProtocolSupportTier tier);

} // namespace tarn::mcp::server
