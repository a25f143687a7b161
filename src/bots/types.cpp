/*
 * Turns agent statuses, network modes, channel bindings, agent records and queued prompts into
 * words and JSON, and reads statuses and bindings back. One table serves both the status writer
 * and the status reader. A binding passes through a helper struct in both directions, while an
 * agent record goes through InfoFields and then has one nested key set by hand.
 */
#include "bots/types.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

namespace tarn::bots {

namespace {

// A new status needs a row here and a larger array size, and also its word in the reader's error
// text below, which spells the list out again.
constexpr std::array<std::pair<BotStatus, std::string_view>, 6> kStatusWords{{
    {BotStatus::Starting, "starting"},
    {BotStatus::Ready, "ready"},
    {BotStatus::Processing, "processing"},
    {BotStatus::Resumable, "resumable"},
    {BotStatus::Stopped, "stopped"},
    {BotStatus::Error, "error"},
}};

} // namespace

std::string_view status_word(BotStatus status) {
    for (const auto& [value, word] : kStatusWords) {
        if (value == status) {
            return word;
        }
    }
    // Reached only by a value with no row in the table, which then reads as "ready".
    return "ready";
}

std::string status_display(BotStatus status) {
    std::string text(status_word(status));
    // Relies on each table word starting with a lower-case ASCII letter: 'r' is 114, and 114 - 97
    // + 65 gives 82, 'R'.
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

std::string_view network_mode_word(ContainerNetworkMode mode) {
    switch (mode) {
    case ContainerNetworkMode::Direct:
        return "direct";
    case ContainerNetworkMode::ProxyEnforced:
        return "proxy_enforced";
    // Off shares the return after the switch, so a value outside the enum also reads "off".
    case ContainerNetworkMode::Off:
        break;
    }
    return "off";
}

bool is_container_runtime(std::string_view runtime_id) {
    return runtime_id == kContainerRuntimeId;
}

BotUpdateEvent BotUpdateEvent::of(const BotInfo& info) {
    return {info.id, info.status, info.queue_length, info.current_prompt};
}

} // namespace tarn::bots

namespace tarn::json {

using bots::BotStatus;
using bots::ChannelBinding;

Result<BotStatus> Codec<BotStatus>::read(const Json& value) {
    if (!value.is_string()) {
        return fail(mismatch(value, "a bot status"));
    }
    // A string reference can be taken only from a string value, so the type check has to come
    // first.
    const auto& text = value.get_ref<const std::string&>();
    for (const auto& [status, word] : bots::kStatusWords) {
        if (text == word) {
            return status;
        }
    }
    return fail(fmt::format("unknown variant `{}`, expected one of `starting`, `ready`, "
                            "`processing`, `resumable`, `stopped`, `error`",
                            text));
}

Json Codec<BotStatus>::write(BotStatus status) {
    return std::string(bots::status_word(status));
}

Json Codec<bots::ContainerNetworkMode>::write(bots::ContainerNetworkMode mode) {
    return std::string(bots::network_mode_word(mode));
}

namespace {

// The record form of a binding, with the list optional so a missing key reads as empty.
struct BindingFields {
    std::string channel_id;
    std::string platform;
    std::string chat_id;
    std::optional<std::string> trigger_word;
    std::optional<std::vector<std::string>> sender_group_ids;
};

} // namespace

} // namespace tarn::json

// Stands at global scope, after the struct and before the codec that uses it, which is why
// tarn::json is closed above and reopened below.
TARN_JSON_RECORD(tarn::json::BindingFields, channel_id, platform, chat_id, trigger_word,
                 sender_group_ids);

namespace tarn::json {

Result<ChannelBinding> Codec<ChannelBinding>::read(const Json& value) {
    TARN_TRY(fields, json::read<BindingFields>(value));
    return ChannelBinding{std::move(fields.channel_id), std::move(fields.platform),
                          std::move(fields.chat_id), std::move(fields.trigger_word),
                          std::move(fields.sender_group_ids).value_or(std::vector<std::string>{})};
}

Json Codec<ChannelBinding>::write(const ChannelBinding& binding) {
    // The list is set even when empty, so the optional in the helper matters only for reading.
    return json::write(BindingFields{binding.channel_id, binding.platform, binding.chat_id,
                                     binding.trigger_word, binding.sender_group_ids});
}

Json Codec<bots::BotInfo>::write(const bots::BotInfo& info) {
    // Writing `info` itself would pick this same codec and recurse without end; the derived type
    // selects the field list instead.
    Json object = json::write(bots::InfoFields{info});
    object["container_environment"]["rebuild_id"] =
        json::write(info.container_environment.rebuild_id);
    return object;
}

Json Codec<bots::QueuedBotPrompt>::write(const bots::QueuedBotPrompt& prompt) {
    Json object = Json::object();
    object["prompt"] = prompt.prompt;
    object["sender"] = json::write(prompt.sender);
    object["sender_name"] = json::write(prompt.sender_name);
    object["channel_id"] = json::write(prompt.channel_id);
    object["chat_id"] = json::write(prompt.chat_id);
    object["conversation_id"] = json::write(prompt.conversation_id);
    // Unlike the optional values above, whose keys are set every time, this key exists only when
    // there is a value.
    if (prompt.metadata) {
        object["metadata"] = json::write(*prompt.metadata);
    }
    object["queued_at"] = prompt.queued_at;
    return object;
}

} // namespace tarn::json
