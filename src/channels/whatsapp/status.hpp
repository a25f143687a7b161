#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "channels/types.hpp"
#include "platform/json/record.hpp"

namespace tarn::channels::whatsapp {

inline constexpr std::string_view kLogTarget = "vesk_tarn_lib::channels::whatsapp";
inline constexpr std::string_view kQrEvent = "tarn:whatsapp-qr";
inline constexpr std::string_view kPairingCodeEvent = "tarn:whatsapp-pairing-code";
inline constexpr std::string_view kBotName = "WhatsApp";
inline constexpr std::string_view kLoggedOutError = "Logged out - re-pair required";

// The payload of "tarn:whatsapp-qr".
struct WhatsAppQrCodePayload {
    std::string channel_id;
    std::string code;
};

// A status of platform "whatsapp".
ChannelStatus scoped_status(std::string_view channel_id, std::string_view name, bool connected,
                            std::optional<std::string> bot_name, std::optional<std::string> error);

} // namespace tarn::channels::whatsapp

TARN_JSON_RECORD(tarn::channels::whatsapp::WhatsAppQrCodePayload, channel_id, code);
