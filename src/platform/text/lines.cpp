/*
 * Cuts a whole text into lines that are views into it, so the text must outlive the result.
 */
#include "platform/text/lines.hpp"

namespace tarn::platform::text {

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool has_feed = end != std::string_view::npos;
        if (!has_feed) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        // Without a line feed the carriage return stays: "a\r\nb\r" gives "a" and "b\r".
        if (has_feed && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

} // namespace tarn::platform::text
