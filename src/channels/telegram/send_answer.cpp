/*
 * Sorts the answer to a sendMessage call into delivered, worth retrying or final. The HTTP status
 * picks the branch, and the decoded body supplies the description and the wait. A body that cannot
 * be decoded is a failure in itself only under a 2xx status; elsewhere the status line stands in
 * for the description.
 */
#include "channels/telegram/send_answer.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "channels/telegram/records.hpp"

namespace tarn::channels::telegram {

namespace {

constexpr long kBadRequest = 400;
constexpr long kForbidden = 403;
constexpr long kTooManyRequests = 429;
constexpr std::string_view kUnreadableMarkup = "can't parse entities";

bool is_success(long status) {
    return status >= 200 && status < 300;
}

bool is_transient(long status) {
    return status == kTooManyRequests || status >= 500;
}

// Refusals of the chat the text went to: the bot blocked or removed there, no right to post
// there, a chat that is gone. A refused token (401) is the bot's own failure.
bool is_chat_refusal(long status) {
    return status == kBadRequest || status == kForbidden;
}

std::string status_line(const BotApiAnswer& answer) {
    if (answer.status_text.empty()) {
        return fmt::format("HTTP {}", answer.status);
    }
    return fmt::format("HTTP {} {}", answer.status, answer.status_text);
}

// Zero when the body does not decode or names no wait; a negative wait is raised to zero.
std::chrono::seconds retry_after(const Result<TelegramSendAnswer>& decoded) {
    if (!decoded || !decoded->parameters || !decoded->parameters->retry_after) {
        return std::chrono::seconds(0);
    }
    return std::chrono::seconds(std::max<std::int64_t>(0, *decoded->parameters->retry_after));
}

} // namespace

SendOutcome read_send_answer(const BotApiAnswer& answer) {
    const auto decoded = decode_send_answer(answer.body);
    if (is_success(answer.status)) {
        if (!decoded) {
            // Final, not transient: the text may already be in the chat, and another attempt could
            // post it twice.
            return send_refused(
                fmt::format("{}Invalid Telegram response: {}", kSendFailedPrefix, decoded.error()));
        }
        if (decoded->ok) {
            return {};
        }
        return send_refused(
            fmt::format("{}{}", kSendFailedPrefix, decoded->description.value_or("Unknown error")));
    }
    std::string reason =
        decoded && decoded->description ? *decoded->description : status_line(answer);
    // Starts out as a final failure. A 429 with "retry_after" 17 becomes transient with a 17
    // second wait, a 503 without one transient with no wait, and a 403 stays final with
    // chat_refused set.
    SendFailure failure{fmt::format("{}{}", kSendFailedPrefix, reason)};
    if (is_transient(answer.status)) {
        failure.transient = true;
        failure.retry_after = retry_after(decoded);
    }
    failure.chat_refused = is_chat_refusal(answer.status);
    return std::unexpected(std::move(failure));
}

bool refuses_markup(const BotApiAnswer& answer) {
    if (answer.status != kBadRequest) {
        return false;
    }
    const auto decoded = decode_send_answer(answer.body);
    // Telegram gives this case no status of its own, so the description's wording, matched
    // case-sensitively, tells it from other 400 answers.
    return decoded && decoded->description && decoded->description->contains(kUnreadableMarkup);
}

} // namespace tarn::channels::telegram
