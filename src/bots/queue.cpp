#include "bots/queue.hpp"

#include "platform/text/unicode.hpp"

namespace tarn::bots {

void refresh_queue_summary(BotState& state) {
    state.info.queue_length = state.queue.size();
    state.info.queued_prompt_previews.clear();
    for (const auto& prompt : state.queue) {
        if (state.info.queued_prompt_previews.size() == kPreviewCount) {
            break;
        }
        state.info.queued_prompt_previews.push_back(prompt_preview(prompt.prompt));
    }
}

std::string prompt_preview(std::string_view text) {
    std::size_t offset = 0;
    for (std::size_t count = 0; count < kPreviewChars; ++count) {
        if (offset >= text.size()) {
            return std::string(text);
        }
        offset += platform::text::next_utf8_char(text.substr(offset)).length;
    }
    if (offset >= text.size()) {
        return std::string(text);
    }
    return std::string(text.substr(0, offset)) + "\u2026";
}

} // namespace tarn::bots
