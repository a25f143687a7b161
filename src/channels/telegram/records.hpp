#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/json/record.hpp"
#include "platform/result.hpp"

// The Bot API answers the Telegram adapter reads; keys not listed are skipped.
namespace tarn::channels::telegram {

struct TelegramChat {
    std::int64_t id = 0;
};

struct TelegramUser {
    std::int64_t id = 0;
    bool is_bot = false;
    std::string first_name;
    std::optional<std::string> username;
};

struct TelegramMessage {
    std::optional<std::string> text;
    std::optional<std::string> caption;
    TelegramChat chat;
    std::optional<TelegramUser> from;
};

struct TelegramUpdate {
    std::int64_t update_id = 0;
    // Absent for every kind of update but a new message.
    std::optional<TelegramMessage> message;
};

struct TelegramBotInfo {
    std::string first_name;
    std::optional<std::string> username;
};

// The envelope of every answer.
template <class T> struct TelegramResponse {
    bool ok = false;
    std::optional<T> result;
    std::optional<std::string> description;
};

// What a refusal adds: how long to wait before trying again.
struct TelegramResponseParameters {
    std::optional<std::int64_t> retry_after;
};

// The envelope of a sendMessage answer; the message it returns is not read.
struct TelegramSendAnswer {
    bool ok = false;
    std::optional<std::string> description;
    std::optional<TelegramResponseParameters> parameters;
};

// One update of a getUpdates answer, read on its own: its id when that much can be read, and the
// update or why it cannot be read.
struct UpdateEntry {
    std::optional<std::int64_t> update_id;
    Result<TelegramUpdate> update;
};

// The user name when there is one, else the first name.
std::string display_name(const TelegramBotInfo& bot);
std::string display_name(const TelegramUser& user);

// A whole answer body: exactly one JSON object of the expected shape, white space after it at
// most; a key given twice, a missing required key or a value of the wrong type fails it all.
Result<TelegramResponse<TelegramBotInfo>> decode_bot_info(std::string_view body);
Result<TelegramSendAnswer> decode_send_answer(std::string_view body);

// A getUpdates answer: the envelope as above, its updates one by one, so that one update that
// does not read (a missing key, a value of the wrong type) fails only itself. When the body reads
// only with a key given twice, every update fails, each with the id it reads with.
Result<TelegramResponse<std::vector<UpdateEntry>>> decode_update_batch(std::string_view body);

} // namespace tarn::channels::telegram

TARN_JSON_RECORD(tarn::channels::telegram::TelegramChat, id);
TARN_JSON_RECORD(tarn::channels::telegram::TelegramUser, id, is_bot, first_name, username);
TARN_JSON_RECORD(tarn::channels::telegram::TelegramMessage, text, caption, chat, from);
TARN_JSON_RECORD(tarn::channels::telegram::TelegramUpdate, update_id, message);
TARN_JSON_RECORD(tarn::channels::telegram::TelegramBotInfo, first_name, username);
TARN_JSON_RECORD(tarn::channels::telegram::TelegramResponseParameters, retry_after);
TARN_JSON_RECORD(tarn::channels::telegram::TelegramSendAnswer, ok, description, parameters);

template <class T> struct tarn::json::RecordFields<tarn::channels::telegram::TelegramResponse<T>> {
    using R = tarn::channels::telegram::TelegramResponse<T>;
    static constexpr auto list = std::make_tuple(field("ok", &R::ok), field("result", &R::result),
                                                 field("description", &R::description));
};
