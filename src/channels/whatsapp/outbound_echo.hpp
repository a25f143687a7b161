#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

// What the adapter sent in the last seconds, so that its echo from the own account is not taken
// for a new message. The caller holds the list's lock around each call.
namespace tarn::channels::whatsapp {

using Instant = std::chrono::steady_clock::time_point;

// Older entries (strictly) expire from the front.
inline constexpr std::chrono::seconds kEchoWindow{10};

struct RecentOutboundMessage {
    // A normalised chat id.
    std::string chat_key;
    std::string text;
    // None while the send is under way (pending).
    std::optional<std::string> message_id;
    Instant recorded_at;

    bool operator==(const RecentOutboundMessage&) const = default;
};

using RecentOutbound = std::deque<RecentOutboundMessage>;

void track_pending_outbound_echo(RecentOutbound& recent, std::string_view chat_key,
                                 std::string_view text, Instant now);
// Gives the newest matching pending entry its id; appends a confirmed entry when none is left.
void confirm_outbound_echo(RecentOutbound& recent, std::string_view chat_key, std::string_view text,
                           std::string_view message_id, Instant now);
// Forgets the newest matching pending entry of a failed send.
void clear_pending_outbound_echo(RecentOutbound& recent, std::string_view chat_key,
                                 std::string_view text);
// True, consuming the entry, for the echo of a recent send: a confirmed entry with this id, else
// a pending one with this text.
bool should_ignore_outbound_echo(RecentOutbound& recent, std::string_view chat_key,
                                 std::string_view message_id, std::string_view text, Instant now);

} // namespace tarn::channels::whatsapp
