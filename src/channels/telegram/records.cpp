#include "channels/telegram/records.hpp"

#include "platform/json/strict_parse.hpp"
#include "platform/try.hpp"

namespace tarn::channels::telegram {

namespace {

template <class Envelope> Result<Envelope> decode(std::string_view body) {
    TARN_TRY(value, json::parse_strict(body));
    if (!value.is_object()) {
        return fail(json::mismatch(value, "struct TelegramResponse"));
    }
    return json::read<Envelope>(value);
}

} // namespace

std::string display_name(const TelegramBotInfo& bot) {
    return bot.username.value_or(bot.first_name);
}

std::string display_name(const TelegramUser& user) {
    return user.username.value_or(user.first_name);
}

Result<TelegramResponse<std::vector<TelegramUpdate>>> decode_update_batch(std::string_view body) {
    return decode<TelegramResponse<std::vector<TelegramUpdate>>>(body);
}

Result<TelegramResponse<TelegramBotInfo>> decode_bot_info(std::string_view body) {
    return decode<TelegramResponse<TelegramBotInfo>>(body);
}

Result<TelegramSendAnswer> decode_send_answer(std::string_view body) {
    return decode<TelegramSendAnswer>(body);
}

} // namespace tarn::channels::telegram
