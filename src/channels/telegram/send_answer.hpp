#pragma once

#include <string_view>

#include "channels/telegram/bot_api.hpp"
#include "channels/types.hpp"

namespace tarn::channels::telegram {

inline constexpr std::string_view kSendFailedPrefix = "Failed to send Telegram message: ";

// What one sendMessage answer means. Only a 2xx answer whose "ok" is true delivered the text. A
// 429 (waiting its "retry_after") and a 5xx may go through later; any other answer refused it,
// a 400 or 403 for the chat alone.
// The error is "Failed to send Telegram message: " with the answer's description, else
// "Unknown error" for a 2xx answer that says it failed, "Invalid Telegram response: {}" for one
// that cannot be read, or the status ("HTTP 502 Bad Gateway").
SendOutcome read_send_answer(const BotApiAnswer& answer);

// Whether the answer refused the text for its markup: a 400 that "can't parse entities".
bool refuses_markup(const BotApiAnswer& answer);

} // namespace tarn::channels::telegram
