/*
 * Reads header values as views into the caller's fields, without copying, so the fields must
 * outlive each result.
 */
#include "mcp/server/header_text.hpp"

#include <algorithm>

namespace tarn::mcp::server {

std::optional<std::string_view> visible_header(const boost::beast::http::fields& headers,
                                               std::string_view name) {
    const auto found = headers.find(name);
    if (found == headers.end()) {
        return std::nullopt;
    }
    const std::string_view value(found->value().data(), found->value().size());
    // An empty value passes, so a header present but empty gives an empty view, not none.
    const bool visible = std::ranges::all_of(value, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 0x20 && byte <= 0x7e);
    });
    if (!visible) {
        return std::nullopt;
    }
    return value;
}

std::string_view trim_header(std::string_view value) {
    const auto first = value.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) {
        return {};
    }
    // For " ab " the ends are 1 and 2, giving length 2.
    return value.substr(first, value.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

} // namespace tarn::mcp::server
