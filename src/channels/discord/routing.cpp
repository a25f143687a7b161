/*
 * Turns chat text and ids into the forms Discord carries, and reads them back. Outgoing text is
 * cut into parts, and an approval's action, code and requester are packed into one button id. When
 * the button is clicked that id is taken apart again, while incoming text loses its mentions and a
 * chat id becomes a number. The functions share no state, and a malformed id comes back as none.
 */
#include "channels/discord/routing.hpp"

#include <charconv>

#include <fmt/format.h>

#include "channels/approval.hpp"
#include "channels/telegram/split.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::channels::discord {

namespace {

constexpr std::string_view kCustomIdPrefix = "vesk";
constexpr std::string_view kChatPrefix = "discord:";

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// The length of the user mention starting at `at`, or zero.
std::size_t mention_length(std::string_view text, std::size_t at) {
    // Near the end of the text substr gives fewer than two characters, which compare unequal. `at`
    // must not lie past the end, or substr throws.
    if (text.substr(at, 2) != "<@") {
        return 0;
    }
    std::size_t end = at + 2;
    if (end < text.size() && text[end] == '!') {
        ++end;
    }
    const std::size_t digits = end;
    while (end < text.size() && is_ascii_digit(text[end])) {
        ++end;
    }
    // At least one digit and a closing '>' are needed, so "<@>" and a role mention such as "<@&5>"
    // stay in the text.
    if (end == digits || end >= text.size() || text[end] != '>') {
        return 0;
    }
    return end + 1 - at;
}

} // namespace

std::vector<std::string> split_message(std::string_view text, std::size_t max_bytes) {
    // The same cutting rule as Telegram's, with Discord's limit.
    return telegram::split_message(text, max_bytes);
}

std::string build_approval_custom_id(std::string_view action, std::string_view code,
                                     std::string_view requester_id) {
    return fmt::format("{}:{}:{}:{}", kCustomIdPrefix, action, code, requester_id);
}

std::optional<ApprovalClick> read_approval_custom_id(std::string_view custom_id) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto colon = custom_id.find(':', start);
        // After the last colon `colon` is npos; substr clamps the huge count to the rest of the
        // text, so an empty id still gives one empty part.
        parts.push_back(custom_id.substr(start, colon - start));
        if (colon == std::string_view::npos) {
            break;
        }
        start = colon + 1;
    }
    // A code or requester id with a colon of its own makes more than four parts and is refused
    // here.
    if (parts.size() != 4 || parts[0] != kCustomIdPrefix ||
        (parts[1] != "approve" && parts[1] != "approve_all" && parts[1] != "deny")) {
        return std::nullopt;
    }
    return ApprovalClick{std::string(parts[1]), std::string(parts[2]), std::string(parts[3])};
}

std::string format_approval_instructions(const ChannelApprovalRequest& request) {
    const auto lines = format_approval_reply_lines(request.trigger_word, request.platform,
                                                   request.allow_bare_command, request.code);
    std::string joined;
    for (const auto& line : lines) {
        joined += (joined.empty() ? "" : " ") + line;
    }
    return joined;
}

std::optional<std::uint64_t> read_channel_id(std::string_view chat_id) {
    if (chat_id.starts_with(kChatPrefix)) {
        chat_id.remove_prefix(kChatPrefix.size());
    }
    // from_chars takes no plus sign, so it is dropped first; a second one fails the digit check.
    if (chat_id.starts_with('+')) {
        chat_id.remove_prefix(1);
    }
    if (chat_id.empty()) {
        return std::nullopt;
    }
    for (char c : chat_id) {
        if (!is_ascii_digit(c)) {
            return std::nullopt;
        }
    }
    std::uint64_t id = 0;
    auto [at, error] = std::from_chars(chat_id.data(), chat_id.data() + chat_id.size(), id);
    // 18446744073709551615 still fits; one more gives an out-of-range error.
    if (error != std::errc() || at != chat_id.data() + chat_id.size() || id == 0) {
        return std::nullopt;
    }
    return id;
}

std::string remove_user_mentions(std::string_view text) {
    const std::string_view trimmed = platform::text::trim_unicode_whitespace(text);
    std::string cleaned;
    for (std::size_t at = 0; at < trimmed.size();) {
        if (const auto length = mention_length(trimmed, at); length > 0) {
            at += length;
        } else {
            cleaned += trimmed[at++];
        }
    }
    // "<@5> hi" has become " hi" by now, so the ends are trimmed again; a gap left inside the text
    // stays.
    return std::string(platform::text::trim_unicode_whitespace(cleaned));
}

} // namespace tarn::channels::discord
