#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/json/record.hpp"

namespace tarn::web::fetch {

// The answer of both web fetch commands; failures are answers too.
struct WebFetchResult {
    bool success = false;
    std::string url;
    std::string content; // the page as text, or why it could not be read
    std::optional<std::string> content_type;
    std::string format = "text"; // "html" or "text"
    bool truncated = false;
};

// The page read: its bytes as UTF-8 (invalid sequences replaced), "html" for HTML types.
WebFetchResult fetch_success_result(std::string url, std::optional<std::string> content_type,
                                    std::string body, bool truncated);
WebFetchResult fetch_failure_result(std::string url, std::string message,
                                    std::optional<std::string> content_type = std::nullopt);

// A header value the record can carry: tabs and printable ASCII only.
std::optional<std::string> readable_header_value(std::optional<std::string_view> value);

} // namespace tarn::web::fetch

TARN_JSON_RECORD(tarn::web::fetch::WebFetchResult, success, url, content, content_type, format,
                 truncated);
