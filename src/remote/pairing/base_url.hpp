#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace tarn::remote::pairing {

inline constexpr std::string_view kInvalidBaseUrl = "Vesk Trellin URL is invalid.";

// The base URL Vesk Trellin is reached at: `input` trimmed (the service's default when absent or
// blank), every trailing "/" removed, and otherwise as typed. Fails with kInvalidBaseUrl unless it
// is an absolute http or https URL without user name or password.
Result<std::string> normalize_trellin_base_url(const std::optional<std::string>& input);

} // namespace tarn::remote::pairing
