#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channels/types.hpp"

// The Discord channel's texts: message parts, approval button ids and their reading, channel ids.
namespace tarn::channels::discord {

// The longest text one Discord message carries, in bytes.
inline constexpr std::size_t kMaxMessageBytes = 2000;

// Parts of at most `max_bytes`, cut at line feeds where possible, never inside a character.
std::vector<std::string> split_message(std::string_view text, std::size_t max_bytes);

// "vesk:{action}:{code}:{requester_id}", unescaped.
std::string build_approval_custom_id(std::string_view action, std::string_view code,
                                     std::string_view requester_id);

// A button's custom id read back; none unless it has exactly four ":"-separated parts, the first
// "vesk" and the second "approve", "approve_all" or "deny".
struct ApprovalClick {
    std::string action;
    std::string code;
    std::string requester_id;
};
std::optional<ApprovalClick> read_approval_custom_id(std::string_view custom_id);

// The reply lines of the request joined by single spaces.
std::string format_approval_instructions(const ChannelApprovalRequest& request);

// The channel a chat id names: "discord:" (optional) and a decimal number, one leading "+"
// allowed, that fits 64 bits unsigned and is not zero.
std::optional<std::uint64_t> read_channel_id(std::string_view chat_id);

// The message text with every user mention ("<@123>", "<@!123>") removed, trimmed before and
// after.
std::string remove_user_mentions(std::string_view text);

} // namespace tarn::channels::discord
