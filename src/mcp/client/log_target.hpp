/*
 * Holds the log target string under which client code logs.
 */
#pragma once

namespace tarn::mcp::client {

inline constexpr const char* kLogTarget = "vesk_tarn_lib::mcp_client";

} // namespace tarn::mcp::client
