/*
 * Turns answer bodies into typed records: parse the text, insist on an object, then read the
 * fields. Bot info and send answers succeed or fail as a whole, while an update batch keeps a
 * separate result for each entry, so the poll can step past a bad one.
 */
#include "channels/telegram/records.hpp"

#include "platform/json/strict_parse.hpp"
#include "platform/try.hpp"

namespace tarn::channels::telegram {

namespace {

template <class Envelope> Result<Envelope> read_envelope(const Json& value) {
    // Records can also be read from arrays of values in field order, so an array has to be turned
    // away before the read.
    if (!value.is_object()) {
        return fail(json::mismatch(value, "struct TelegramResponse"));
    }
    return json::read<Envelope>(value);
}

template <class Envelope> Result<Envelope> decode(std::string_view body) {
    TARN_TRY(value, json::parse_strict(body));
    return read_envelope<Envelope>(value);
}

// Reads the id apart from the rest, so {"update_id": 7, "message": 5} still yields 7 and the poll
// can move its offset past an update it cannot read.
std::optional<std::int64_t> update_id_of(const Json& entry) {
    if (!entry.is_object()) {
        return std::nullopt;
    }
    const auto found = entry.find("update_id");
    if (found == entry.end()) {
        return std::nullopt;
    }
    auto id = json::read<std::int64_t>(*found);
    return id ? std::optional(*id) : std::nullopt;
}

} // namespace

std::string display_name(const TelegramBotInfo& bot) {
    return bot.username.value_or(bot.first_name);
}

std::string display_name(const TelegramUser& user) {
    return user.username.value_or(user.first_name);
}

Result<TelegramResponse<TelegramBotInfo>> decode_bot_info(std::string_view body) {
    return decode<TelegramResponse<TelegramBotInfo>>(body);
}

Result<TelegramSendAnswer> decode_send_answer(std::string_view body) {
    return decode<TelegramSendAnswer>(body);
}

Result<TelegramResponse<std::vector<UpdateEntry>>> decode_update_batch(std::string_view body) {
    auto strict = json::parse_strict(body);
    std::optional<std::string> twice;
    Json value;
    if (strict) {
        value = std::move(*strict);
    } else {
        auto lenient = json::parse_bounded(body);
        if (!lenient) {
            // Neither parse worked, so the strict parser's reason is the one reported.
            return fail(std::move(strict.error()));
        }
        twice = std::move(strict.error());
        value = std::move(*lenient);
    }
    // Entries stay raw JSON at this step; reading them as updates here would let one bad entry
    // fail the whole batch.
    TARN_TRY(raw, read_envelope<TelegramResponse<std::vector<Json>>>(value));
    TelegramResponse<std::vector<UpdateEntry>> batch{raw.ok, std::nullopt,
                                                     std::move(raw.description)};
    // An absent result stays absent rather than becoming an empty list: the poll pauses after the
    // first and asks again at once after the second.
    if (raw.result) {
        auto& entries = batch.result.emplace();
        entries.reserve(raw.result->size());
        for (const auto& entry : *raw.result) {
            entries.push_back({update_id_of(entry), twice ? Result<TelegramUpdate>(fail(*twice))
                                                          : json::read<TelegramUpdate>(entry)});
        }
    }
    return batch;
}

} // namespace tarn::channels::telegram
