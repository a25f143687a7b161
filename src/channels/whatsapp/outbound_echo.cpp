#include "channels/whatsapp/outbound_echo.hpp"

#include <algorithm>

namespace tarn::channels::whatsapp {

namespace {

void expire(RecentOutbound& recent, Instant now) {
    while (!recent.empty() &&
           std::max(now - recent.front().recorded_at, Instant::duration::zero()) > kEchoWindow) {
        recent.pop_front();
    }
}

bool is_pending(const RecentOutboundMessage& entry, std::string_view chat_key,
                std::string_view text) {
    return !entry.message_id && entry.chat_key == chat_key && entry.text == text;
}

// The newest pending entry of this chat and text, or the end.
RecentOutbound::iterator newest_pending(RecentOutbound& recent, std::string_view chat_key,
                                        std::string_view text) {
    const auto found = std::find_if(recent.rbegin(), recent.rend(), [&](const auto& entry) {
        return is_pending(entry, chat_key, text);
    });
    return found == recent.rend() ? recent.end() : std::prev(found.base());
}

} // namespace

void track_pending_outbound_echo(RecentOutbound& recent, std::string_view chat_key,
                                 std::string_view text, Instant now) {
    expire(recent, now);
    recent.push_back({std::string(chat_key), std::string(text), std::nullopt, now});
}

void confirm_outbound_echo(RecentOutbound& recent, std::string_view chat_key, std::string_view text,
                           std::string_view message_id, Instant now) {
    expire(recent, now);
    const auto pending = newest_pending(recent, chat_key, text);
    if (pending == recent.end()) {
        recent.push_back({std::string(chat_key), std::string(text), std::string(message_id), now});
        return;
    }
    pending->message_id = std::string(message_id);
    pending->recorded_at = now;
}

void clear_pending_outbound_echo(RecentOutbound& recent, std::string_view chat_key,
                                 std::string_view text) {
    const auto pending = newest_pending(recent, chat_key, text);
    if (pending != recent.end()) {
        recent.erase(pending);
    }
}

bool should_ignore_outbound_echo(RecentOutbound& recent, std::string_view chat_key,
                                 std::string_view message_id, std::string_view text, Instant now) {
    expire(recent, now);
    auto match = std::find_if(recent.begin(), recent.end(), [&](const auto& entry) {
        return entry.message_id && entry.chat_key == chat_key && *entry.message_id == message_id;
    });
    if (match == recent.end()) {
        match = std::find_if(recent.begin(), recent.end(),
                             [&](const auto& entry) { return is_pending(entry, chat_key, text); });
    }
    if (match == recent.end()) {
        return false;
    }
    recent.erase(match);
    return true;
}

} // namespace tarn::channels::whatsapp
