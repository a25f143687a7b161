/*
 * Writes the curl configuration for one fetch and turns what curl prints back into a status,
 * headers and a body. HelperOutput gathers the print as it arrives and tells its feeder when to
 * stop; its text then goes to parse_http_response. Both prefer the first "\r\n\r\n" and fall back
 * to the first "\n\n", and must go on doing so, or the body limit would be counted from a
 * different place than the body is cut at.
 */
#include "containers/network_helper/helper_protocol.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::containers::network_helper {

namespace {

// The value stands between double quotes on a line of its own: a bare quote would end it and a
// bare line feed would start another option. One pass over the input keeps the added backslashes
// from being escaped again.
std::string escape_config_value(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '"') {
            escaped += "\\\"";
        } else if (c == '\n') {
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::optional<std::uint16_t> status_number(std::string_view word) {
    // std::from_chars takes no leading plus sign, so "+200" is read as "200".
    if (word.starts_with('+')) {
        word.remove_prefix(1);
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word has to be a number that fits 16 bits: "200x", "-1" and "70000" all give
    // nothing.
    if (word.empty() || error != std::errc{} || end != word.data() + word.size() || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> found;
    std::size_t at = 0;
    while (at < line.size()) {
        const auto start = line.find_first_not_of(" \t\r\n\v\f", at);
        if (start == std::string_view::npos) {
            break;
        }
        const auto end = std::min(line.find_first_of(" \t\r\n\v\f", start), line.size());
        found.push_back(line.substr(start, end - start));
        at = end;
    }
    return found;
}

} // namespace

std::string build_fetch_helper_config(std::string_view url, std::size_t max_bytes) {
    // Range ends are inclusive, so 524288 bytes are asked for as "0-524287". Zero is kept apart
    // because subtracting one would wrap around.
    const std::size_t last = max_bytes == 0 ? 0 : max_bytes - 1;
    return fmt::format("silent = true\n"
                       "show-error = true\n"
                       "include = true\n"
                       "suppress-connect-headers = true\n"
                       "compressed = true\n"
                       "connect-timeout = \"15\"\n"
                       "max-time = \"15\"\n"
                       "max-filesize = \"{}\"\n"
                       "range = \"0-{}\"\n"
                       "header = \"Accept: {}\"\n"
                       "url = \"{}\"\n",
                       max_bytes, last, kFetchAccept, escape_config_value(url));
}

Result<NetworkHelperResponse> parse_http_response(std::string_view output) {
    std::string_view head;
    std::string_view body;
    if (const auto crlf = output.find("\r\n\r\n"); crlf != std::string_view::npos) {
        head = output.substr(0, crlf);
        body = output.substr(crlf + 4);
    } else if (const auto lf = output.find("\n\n"); lf != std::string_view::npos) {
        head = output.substr(0, lf);
        body = output.substr(lf + 2);
    } else {
        return fail("Web helper returned an invalid HTTP response");
    }
    // Only the head is repaired to valid UTF-8; the body keeps its bytes as received.
    const std::string head_text = platform::text::replace_invalid_utf8(head);
    // Text that is not empty yields at least one line, which lines.front() below relies on.
    if (head_text.empty()) {
        return fail("Web helper response was missing a status line");
    }
    std::vector<std::string> lines;
    std::istringstream stream(head_text);
    for (std::string line; std::getline(stream, line);) {
        if (line.ends_with('\r')) {
            line.pop_back();
        }
        lines.push_back(std::move(line));
    }
    NetworkHelperResponse response;
    const auto status_words = words(lines.front());
    // "HTTP/1.1 200 OK" has its code in the second word; the reason phrase is not needed.
    const auto status = status_words.size() >= 2 ? status_number(status_words[1]) : std::nullopt;
    if (!status) {
        return fail(fmt::format("Invalid HTTP status line: {}", lines.front()));
    }
    response.status = *status;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto colon = lines[i].find(':');
        if (colon == std::string::npos) {
            continue;
        }
        const std::string_view line = lines[i];
        response.headers[platform::text::ascii_lower(platform::text::trim(line.substr(0, colon)))] =
            std::string(platform::text::trim(line.substr(colon + 1)));
    }
    response.body = std::string(body);
    return response;
}

bool HelperOutput::add(std::string_view piece) {
    const std::size_t searched = text_.size();
    text_.append(piece);
    // A separator may begin in an earlier piece.
    const auto body_after = [&](std::string_view separator) -> std::optional<std::size_t> {
        // Steps back one byte less than the separator's length: with 100 bytes already held and a
        // four-byte separator, the search starts at 97. std::min stops the subtraction from
        // wrapping while little text is held.
        const auto at = text_.find(separator, searched - std::min(searched, separator.size() - 1));
        return at == std::string::npos ? std::nullopt : std::optional(at + separator.size());
    };
    if (!crlf_body_) {
        crlf_body_ = body_after("\r\n\r\n");
    }
    if (!lf_body_) {
        lf_body_ = body_after("\n\n");
    }
    return text_.size() <= kept_size();
}

std::string_view HelperOutput::text() const {
    return std::string_view(text_).substr(0, kept_size());
}

std::size_t HelperOutput::kept_size() const {
    // Until a separator is found the limit counts from the first byte. Finding one moves the limit
    // outwards, which is why add() updates both positions before it compares.
    return crlf_body_.value_or(lf_body_.value_or(0)) + body_limit_;
}

} // namespace tarn::containers::network_helper
