#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/whatsapp/jid.hpp"

// The chat ids the rest of the system names WhatsApp chats by, and the own-account tests.
namespace tarn::channels::whatsapp {

inline constexpr std::string_view kChatIdPrefix = "wa:";

// "wa:" before the text, which keeps one "wa:" it already starts with.
std::string normalize_whatsapp_chat_id(std::string_view text);
// The address text of a chat id: one leading "wa:" dropped.
std::string_view chat_address_text(std::string_view chat_id);

// The chat is the account's own: it names the own phone-number or linked-identity account.
bool is_whatsapp_self_chat(const platform::whatsapp::Jid& chat,
                           const std::optional<platform::whatsapp::Jid>& own_phone_number,
                           const std::optional<platform::whatsapp::Jid>& own_lid);

// Replies to the own chat go to the device-free own phone-number address when it is known;
// every other chat exactly as given.
platform::whatsapp::Jid
resolve_outbound_chat_jid(const platform::whatsapp::Jid& chat,
                          const std::optional<platform::whatsapp::Jid>& own_phone_number,
                          const std::optional<platform::whatsapp::Jid>& own_lid);

} // namespace tarn::channels::whatsapp
