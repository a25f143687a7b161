/*
 * Builds the success and failure answers of the web fetches and filters header values down to text
 * the record can hold.
 */
#include "web/fetch/fetch_result.hpp"

#include <algorithm>

#include "platform/text/utf8.hpp"
#include "web/common/output.hpp"

namespace tarn::web::fetch {

WebFetchResult fetch_success_result(std::string url, std::optional<std::string> content_type,
                                    std::string body, bool truncated) {
    WebFetchResult result;
    result.success = true;
    result.url = std::move(url);
    // A body cut at a byte limit can end inside a character; the replacement keeps the content
    // valid UTF-8 even then.
    result.content = platform::text::replace_invalid_utf8(std::move(body));
    // Has to read `content_type` before the next line moves it away.
    result.format = common::is_html_content_type(content_type) ? "html" : "text";
    result.content_type = std::move(content_type);
    result.truncated = truncated;
    return result;
}

// Leaves `success` false, `format` "text" and `truncated` false by their defaults; the message
// takes the place of the page.
WebFetchResult fetch_failure_result(std::string url, std::string message,
                                    std::optional<std::string> content_type) {
    WebFetchResult result;
    result.url = std::move(url);
    result.content = std::move(message);
    result.content_type = std::move(content_type);
    return result;
}

std::optional<std::string> readable_header_value(std::optional<std::string_view> value) {
    // One unsuitable byte discards the whole value, nothing is stripped. An empty value passes and
    // stays distinct from a missing one.
    if (!value || !std::all_of(value->begin(), value->end(), [](unsigned char c) {
            return c == '\t' || (c >= 32 && c <= 126);
        })) {
        return std::nullopt;
    }
    return std::string(*value);
}

} // namespace tarn::web::fetch
