#pragma once

#include <optional>
#include <string_view>

#include <boost/beast/http/fields.hpp>

namespace tarn::mcp::server {

// The header's value when present and made only of tabs and visible ASCII; otherwise none.
std::optional<std::string_view> visible_header(const boost::beast::http::fields& headers,
                                               std::string_view name);

// Without white space at either end.
std::string_view trim_header(std::string_view value);

} // namespace tarn::mcp::server
