/*
 * Bounds a fetch request before any SQL is built from it, and afterwards turns each row read into
 * an outgoing message. Missing values get defaults and excessive ones are clamped; a blank chat id
 * is the one input refused here.
 */
#include "semantic/history_search/fetch_request.hpp"

#include <algorithm>

#include "platform/text/utf8.hpp"
#include "semantic/history_search/search_request.hpp"

namespace tarn::semantic::history_search {

namespace {

constexpr std::int64_t kMaxNeighbours = 49;
constexpr std::int64_t kMaxRecent = 50;
constexpr std::uint64_t kMaxChars = 12000;

// The clamp comes before the cast, so -3 becomes `low` and not a huge unsigned number. The
// fallback is returned unclamped and must itself lie in the range.
std::size_t clamped(std::optional<std::int64_t> value, std::int64_t fallback, std::int64_t low,
                    std::int64_t high) {
    return static_cast<std::size_t>(value ? std::clamp(*value, low, high) : fallback);
}

} // namespace

Result<NormalizedFetchRequest> normalize_fetch_request(const ChatHistoryFetchRequest& request) {
    const std::string_view id = platform::text::trim_unicode_whitespace(request.conversation_id);
    if (id.empty()) {
        return fail("Chat history fetch requires a chat id.");
    }
    NormalizedFetchRequest normalized;
    normalized.conversation_id = std::string(id);
    normalized.message_id = clean_optional_string(request.message_id);
    normalized.before = clamped(request.before, 4, 0, kMaxNeighbours);
    // `before` takes its share first and `after` gets what is left: 30 and 30 become 30 and 19. As
    // `before` is at most 49, the subtraction cannot wrap.
    normalized.after = std::min(clamped(request.after, 4, 0, kMaxNeighbours),
                                static_cast<std::size_t>(kMaxNeighbours) - normalized.before);
    normalized.limit = clamped(request.limit, 12, 1, kMaxRecent);
    if (request.max_chars_per_message) {
        normalized.max_chars_per_message = static_cast<std::size_t>(
            std::clamp<std::uint64_t>(*request.max_chars_per_message, 1, kMaxChars));
    }
    normalized.include_summaries = request.include_summaries.value_or(true);
    return normalized;
}

ChatHistoryFetchMessage map_fetch_row(ChatHistoryFetchRow row, std::size_t max_chars) {
    // The text is copied and not moved, because its full length is still measured after the cut.
    const auto prefix = platform::text::first_chars(row.content_text, max_chars);
    return {std::move(row.message_id),
            std::move(row.role),
            std::move(row.source_kind),
            std::string(prefix.text),
            platform::text::utf16_length(row.content_text),
            prefix.cut,
            row.message_sequence,
            std::move(row.message_created_at)};
}

} // namespace tarn::semantic::history_search
