#pragma once

#include <string_view>

namespace tarn::platform::http {

// Whether an exchange's error text says the connection was refused or failed, or that a time
// limit passed (libcurl's wording), rather than another transport failure.
bool is_connect_or_timeout_failure(std::string_view error);

} // namespace tarn::platform::http
