#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarn::containers::egress_proxy {

// The host an access rule or a log line names: trimmed of white space, dots, leading "*." and
// "*", brackets; ASCII lower case; cut before the first "/" and then the first ":". None when
// nothing or a lone "*" remains.
std::optional<std::string> normalize_vuvaviz_host(std::string_view text);

} // namespace tarn::containers::egress_proxy
