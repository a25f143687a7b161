#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "local_ai/managed_service_info.hpp"

// The pid files that remember the server a start of ours launched.
namespace tarn::local_ai {

// The trimmed text as a 32-bit pid: one optional "+", then digits only.
std::optional<std::uint32_t> parse_managed_pid(std::string_view text);

// The pid in the file; none when it is missing, unreadable or not such a number.
std::optional<std::uint32_t> read_managed_pid(const std::filesystem::path& file);

// Writes the pid (creating the "pids" folder); nothing without a pid. Failures are ignored.
void write_provider_managed_pid(LocalAIProviderType kind, std::optional<std::uint32_t> pid);

} // namespace tarn::local_ai
