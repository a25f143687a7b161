#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/whatsapp/jid.hpp"

namespace tarn::platform::whatsapp {

// A received message body as far as the program reads it: a wrapper (ephemeral, view-once,
// edited, device-sent) holds the message it wraps.
struct MessageContent {
    std::optional<std::string> conversation;
    std::optional<std::string> extended_text;
    // Of an image, video or document.
    std::optional<std::string> media_caption;
    std::shared_ptr<const MessageContent> wrapped;
};

// The plain conversation text when not empty, else the extended text, of the innermost message;
// nothing for media and every other kind.
std::optional<std::string> text_content(const MessageContent& content);

struct ChatMessage {
    MessageContent content;
    Jid chat;
    Jid sender;
    // Sent from the user's own account (any of its devices).
    bool from_me = false;
    std::string id;
    std::string push_name;
};

struct Connected {};
struct Disconnected {};
struct LoggedOut {};
struct PairingQrCode {
    std::string code;
};
struct PairingCode {
    std::string code;
};
// The client gave up: the sidecar cannot run here or never asked for a scan; `error` says why.
struct SidecarFailed {
    std::string error;
};
// Receipts, presence and everything else the program does not read.
struct OtherEvent {
    std::string kind;
};

using Event = std::variant<Connected, Disconnected, LoggedOut, PairingQrCode, PairingCode,
                           ChatMessage, SidecarFailed, OtherEvent>;

} // namespace tarn::platform::whatsapp
