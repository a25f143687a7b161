#include "channels/telegram/split.hpp"

#include <algorithm>

#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::channels::telegram {

namespace {

// Where the next part ends: the window up to the limit, shortened to a character boundary; a
// first character longer than the limit is taken whole, so every part makes progress.
std::size_t window_end(std::string_view rest, std::size_t max_bytes) {
    const std::size_t end = platform::text::char_boundary_at_or_before(rest, max_bytes);
    if (end > 0) {
        return end;
    }
    return platform::text::next_utf8_char(rest).length;
}

} // namespace

std::vector<std::string> split_message(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) {
        return {std::string(text)};
    }
    std::vector<std::string> parts;
    std::string_view rest = text;
    while (!rest.empty()) {
        if (rest.size() <= max_bytes) {
            parts.emplace_back(rest);
            break;
        }
        const std::string_view window = rest.substr(0, window_end(rest, max_bytes));
        const std::size_t feed = window.rfind('\n');
        const std::size_t cut = feed == std::string_view::npos ? window.size() : feed;
        parts.emplace_back(rest.substr(0, cut));
        rest.remove_prefix(cut);
        rest.remove_prefix(std::min(rest.find_first_not_of('\n'), rest.size()));
    }
    return parts;
}

} // namespace tarn::channels::telegram
