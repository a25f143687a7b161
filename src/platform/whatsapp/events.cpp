#include "platform/whatsapp/events.hpp"

namespace tarn::platform::whatsapp {

std::optional<std::string> text_content(const MessageContent& content) {
    const MessageContent* inner = &content;
    while (inner->wrapped) {
        inner = inner->wrapped.get();
    }
    if (inner->conversation && !inner->conversation->empty()) {
        return inner->conversation;
    }
    return inner->extended_text;
}

} // namespace tarn::platform::whatsapp
