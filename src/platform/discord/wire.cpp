/*
 * Reads gateway frames and event payloads from JSON into plain structs, and builds the JSON for
 * outgoing frames and message bodies. A frame's envelope is parsed first; its `d` is then the
 * input for the reader of the matching event. Lookups by key treat a missing key, a null and a
 * non-object parent alike. A missing id or user fails the whole read, while other fields fall back
 * to empty or default values, so callers must check those they depend on. The functions share no
 * state.
 */
#include "platform/discord/wire.hpp"

#include <charconv>

#include "platform/json/strict_parse.hpp"

namespace tarn::platform::discord {

namespace {

constexpr int kChannelMessageWithSource = 4;
constexpr int kEphemeralFlag = 1 << 6;
constexpr int kActionRow = 1;
constexpr int kButton = 2;

// The pointer reaches into `object`, so it is valid only while that value lives unchanged. {"t":
// null} gives nullptr, just as {} does.
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

// A value of the wrong type reads like a missing one: {"username": 5} gives an empty string.
std::string string_member(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// Mentions in the text notify no one: what an agent was made to repeat never pings a user, a
// role or the whole server.
Json no_mentions() {
    // Without this field Discord would look for mentions in the content itself; an empty list
    // leaves it no kind of mention to look for.
    return {{"parse", Json::array()}};
}

// Checks the form only: "0" is accepted as an id. The error names just the key, and read_user puts
// "user: " in front of it.
Result<Snowflake> required_id(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    auto id = value == nullptr ? std::nullopt : read_snowflake(*value);
    if (!id) {
        return fail("missing or invalid \"" + std::string(key) + "\"");
    }
    return *id;
}

} // namespace

Result<GatewayFrame> parse_frame(std::string_view text) {
    auto parsed = json::parse_bounded<Json>(text);
    if (!parsed) {
        return fail("malformed gateway frame: " + parsed.error().message);
    }
    const Json* op = member(*parsed, "op");
    // A text that is valid JSON but not an object also ends here, as the lookup finds nothing in
    // it. An opcode written as 10.0 is refused, because it is not an integer value.
    if (op == nullptr || !op->is_number_integer()) {
        return fail("gateway frame without an opcode");
    }
    GatewayFrame frame;
    frame.op = op->get<int>();
    // `s` and `t` are optional: one of the wrong type stays unset and does not fail the frame.
    if (const Json* s = member(*parsed, "s"); s != nullptr && s->is_number_integer()) {
        frame.s = s->get<std::int64_t>();
    }
    if (const Json* t = member(*parsed, "t"); t != nullptr && t->is_string()) {
        frame.t = t->get<std::string>();
    }
    if (const Json* d = member(*parsed, "d"); d != nullptr) {
        frame.d = std::move(*parsed)["d"];
    }
    return frame;
}

std::optional<Snowflake> read_snowflake(const Json& value) {
    if (value.is_number_unsigned()) {
        return value.get<Snowflake>();
    }
    // Negative and fractional numbers end here too, since only unsigned ones were taken above.
    if (!value.is_string()) {
        return std::nullopt;
    }
    const auto& text = value.get_ref<const std::string&>();
    Snowflake id = 0;
    const char* end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, id);
    // The whole text must be digits. "12a" stops at the "a", so `at` is not the end; "-1" and " 1"
    // fail at their first character; 18446744073709551616 (2^64) is out of range.
    if (text.empty() || error != std::errc() || at != end) {
        return std::nullopt;
    }
    return id;
}

Result<User> read_user(const Json& value) {
    if (!value.is_object()) {
        return fail("missing user");
    }
    auto id = required_id(value, "id");
    if (!id) {
        return fail("user: " + id.error());
    }
    // Only a JSON true marks a bot; a missing or non-boolean value counts as false.
    const Json* bot = member(value, "bot");
    return User{*id, string_member(value, "username"),
                bot != nullptr && bot->is_boolean() && bot->get<bool>()};
}

// Only the user is required. The session id and the resume address come back empty when absent,
// without an error.
Result<Ready> read_ready(const Json& d) {
    const Json* user = member(d, "user");
    // A null value stands for the absent user, so that read_user reports it with its own error.
    auto read = read_user(user == nullptr ? Json() : *user);
    if (!read) {
        return fail(read.error());
    }
    return Ready{std::move(*read), string_member(d, "session_id"),
                 string_member(d, "resume_gateway_url")};
}

Result<Message> read_message(const Json& d) {
    Message message;
    auto id = required_id(d, "id");
    auto channel = required_id(d, "channel_id");
    // When both ids are bad, the error names "id" only.
    if (!id || !channel) {
        return fail(!id ? id.error() : channel.error());
    }
    message.id = *id;
    message.channel_id = *channel;
    if (const Json* guild = member(d, "guild_id"); guild != nullptr) {
        // An unreadable guild id leaves the field unset, the same as a message that has none.
        message.guild_id = read_snowflake(*guild);
    }
    const Json* author = member(d, "author");
    auto read = read_user(author == nullptr ? Json() : *author);
    if (!read) {
        return fail(read.error());
    }
    message.author = std::move(*read);
    message.content = string_member(d, "content");
    if (const Json* mentions = member(d, "mentions"); mentions != nullptr && mentions->is_array()) {
        for (const auto& mention : *mentions) {
            // A mention that cannot be read is skipped and the message kept. Order and duplicates
            // stay as sent.
            if (auto mentioned = read_user(mention)) {
                message.mentions.push_back(mentioned->id);
            }
        }
    }
    return message;
}

Result<Interaction> read_interaction(const Json& d) {
    Interaction interaction;
    auto id = required_id(d, "id");
    auto channel = required_id(d, "channel_id");
    if (!id || !channel) {
        return fail(!id ? id.error() : channel.error());
    }
    interaction.id = *id;
    interaction.channel_id = *channel;
    interaction.token = string_member(d, "token");
    if (const Json* type = member(d, "type"); type != nullptr && type->is_number_integer()) {
        interaction.type = type->get<int>();
    }
    const Json* in_guild = member(d, "member");
    // Once `member` is there, only its own `user` counts: if that is absent the read fails, even
    // when a top-level `user` exists.
    const Json* user = in_guild != nullptr ? member(*in_guild, "user") : member(d, "user");
    auto read = read_user(user == nullptr ? Json() : *user);
    if (!read) {
        return fail(read.error());
    }
    interaction.user = std::move(*read);
    if (const Json* data = member(d, "data"); data != nullptr) {
        interaction.custom_id = string_member(*data, "custom_id");
    }
    return interaction;
}

// The returned text contains the bot token, as does a resume frame. With kBotIntents, `intents`
// goes out as the number 37376 (32768 + 4096 + 512).
std::string identify_frame(std::string_view token, std::uint32_t intents) {
    Json d = Json::object();
    d["token"] = token;
    d["intents"] = intents;
    d["properties"] = {{"os", "linux"}, {"browser", "vesk-tarn"}, {"device", "vesk-tarn"}};
    return to_json_text(Json{{"op", static_cast<int>(Opcode::Identify)}, {"d", std::move(d)}});
}

std::string resume_frame(std::string_view token, std::string_view session_id, std::int64_t seq) {
    Json d = {{"token", token}, {"session_id", session_id}, {"seq", seq}};
    return to_json_text(Json{{"op", static_cast<int>(Opcode::Resume)}, {"d", std::move(d)}});
}

// `d` is present in both cases: 42 for a sequence number of 42, and null when there is none yet.
std::string heartbeat_frame(std::optional<std::int64_t> seq) {
    Json frame = {{"op", static_cast<int>(Opcode::Heartbeat)}, {"d", nullptr}};
    if (seq) {
        frame["d"] = *seq;
    }
    return to_json_text(frame);
}

// Without buttons the `components` key is left out entirely. With them, all go into one row, so
// `buttons` should hold at most five, Discord's limit for a row.
Json message_body(std::string_view content, const std::vector<Button>& buttons) {
    Json body = {{"content", content}};
    if (!buttons.empty()) {
        Json row_items = Json::array();
        for (const auto& button : buttons) {
            row_items.push_back({{"type", kButton},
                                 {"style", static_cast<int>(button.style)},
                                 {"label", button.label},
                                 {"custom_id", button.custom_id}});
        }
        // Two levels share the key: the outer `components` lists rows, the inner one lists that
        // row's buttons.
        body["components"] = Json::array({{{"type", kActionRow}, {"components", row_items}}});
    }
    body["allowed_mentions"] = no_mentions();
    return body;
}

// The flag, 64, belongs inside `data` next to the content; the reply's `type` stays at the top
// level.
Json ephemeral_reply_body(std::string_view content) {
    return {
        {"type", kChannelMessageWithSource},
        {"data",
         {{"content", content}, {"flags", kEphemeralFlag}, {"allowed_mentions", no_mentions()}}}};
}

} // namespace tarn::platform::discord
