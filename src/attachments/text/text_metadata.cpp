#include "attachments/text/text_metadata.hpp"

#include <algorithm>

#include "platform/text/unicode.hpp"

namespace tarn::attachments::text {

namespace {

constexpr std::size_t kPreviewCharacters = 280;

std::uint64_t count_characters(std::string_view text) {
    // Every byte that does not continue a sequence starts a character.
    return static_cast<std::uint64_t>(std::ranges::count_if(
        text, [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }));
}

// Lines separated by line feeds; a final line feed opens no further line.
std::uint64_t count_lines(std::string_view text) {
    const auto feeds = static_cast<std::uint64_t>(std::ranges::count(text, '\n'));
    const bool open_last_line = !text.empty() && !text.ends_with('\n');
    return std::max<std::uint64_t>(1, feeds + (open_last_line ? 1 : 0));
}

// The words joined by single spaces, cut to the first 280 characters.
std::string preview_of(std::string_view text) {
    std::string preview;
    std::size_t characters = 0;
    bool pending_space = false;
    while (!text.empty() && characters < kPreviewCharacters) {
        const auto next = platform::text::next_utf8_char(text);
        if (platform::text::is_unicode_white_space(next.code_point)) {
            pending_space = !preview.empty();
        } else {
            if (pending_space) {
                preview += ' ';
                pending_space = false;
                if (++characters == kPreviewCharacters) {
                    break;
                }
            }
            preview.append(text.substr(0, next.length));
            ++characters;
        }
        text.remove_prefix(next.length);
    }
    return preview;
}

} // namespace

TextAttachmentMetadata describe_text(std::string_view text) {
    return {.character_count = count_characters(text),
            .line_count = count_lines(text),
            .preview = preview_of(text)};
}

} // namespace tarn::attachments::text
