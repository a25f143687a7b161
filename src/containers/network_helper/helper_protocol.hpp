#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

// What a web helper container is told (a curl configuration) and what it prints back.
namespace tarn::containers::network_helper {

inline constexpr std::string_view kFetchAccept =
    "text/html,application/xhtml+xml,application/xml;q=0.9,text/plain;q=0.8,application/json;"
    "q=0.8,*/*;q=0.2";

struct NetworkHelperResponse {
    std::uint16_t status = 0;
    std::map<std::string, std::string> headers; // lower-case names
    std::string body;
};

// Eleven lines: silent with errors, headers included (but not a proxy tunnel's "200 Connection
// established", which would read as the page's), compressed, 15 s limits, at most `max_bytes` in
// the range 0 to max_bytes - 1, the Accept header, and the URL with backslashes, quotes and line
// feeds escaped.
std::string build_fetch_helper_config(std::string_view url, std::size_t max_bytes);

// Errors: "Web helper returned an invalid HTTP response", "Web helper response was missing a
// status line", "Invalid HTTP status line: {}".
Result<NetworkHelperResponse> parse_http_response(std::string_view output);

// What the helper prints, taken piece by piece as it arrives: kept to the end of the head (where
// parse_http_response ends it) and `body_limit` bytes of body after it. A head that has not ended
// within `body_limit` bytes is kept only that far.
class HelperOutput {
public:
    explicit HelperOutput(std::size_t body_limit) : body_limit_(body_limit) {}

    // False once more than is kept has arrived.
    bool add(std::string_view piece);
    // What was kept, cut at the limit.
    std::string_view text() const;

private:
    std::size_t kept_size() const;

    std::size_t body_limit_;
    std::string text_;
    // Where the body starts after the first "\r\n\r\n", and after the first "\n\n".
    std::optional<std::size_t> crlf_body_;
    std::optional<std::size_t> lf_body_;
};

} // namespace tarn::containers::network_helper
