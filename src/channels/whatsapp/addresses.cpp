#include "channels/whatsapp/addresses.hpp"

namespace tarn::channels::whatsapp {

namespace wa = platform::whatsapp;

namespace {

bool names(const std::optional<wa::Jid>& own, const wa::Jid& chat) {
    return own && wa::same_account(*own, chat);
}

} // namespace

std::string_view chat_address_text(std::string_view chat_id) {
    return chat_id.starts_with(kChatIdPrefix) ? chat_id.substr(kChatIdPrefix.size()) : chat_id;
}

std::string normalize_whatsapp_chat_id(std::string_view text) {
    return std::string(kChatIdPrefix) + std::string(chat_address_text(text));
}

bool is_whatsapp_self_chat(const wa::Jid& chat, const std::optional<wa::Jid>& own_phone_number,
                           const std::optional<wa::Jid>& own_lid) {
    return names(own_phone_number, chat) || names(own_lid, chat);
}

wa::Jid resolve_outbound_chat_jid(const wa::Jid& chat,
                                  const std::optional<wa::Jid>& own_phone_number,
                                  const std::optional<wa::Jid>& own_lid) {
    if (own_phone_number && (names(own_phone_number, chat) || names(own_lid, chat))) {
        return wa::device_free(*own_phone_number);
    }
    return chat;
}

} // namespace tarn::channels::whatsapp
