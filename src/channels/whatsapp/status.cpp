#include "channels/whatsapp/status.hpp"

namespace tarn::channels::whatsapp {

ChannelStatus scoped_status(std::string_view channel_id, std::string_view name, bool connected,
                            std::optional<std::string> bot_name, std::optional<std::string> error) {
    return ChannelStatus{
        std::string(channel_id), std::string(name), std::string(kWhatsAppPlatform), connected,
        std::move(bot_name),     std::move(error)};
}

} // namespace tarn::channels::whatsapp
