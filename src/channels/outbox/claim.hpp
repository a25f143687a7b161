#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "channels/outbox/types.hpp"
#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"
#include "platform/sqlite/row_reader.hpp"

namespace tarn::channels::outbox {

// How long a 'sending' row waits before it is claimed again: its delivery never finished.
inline constexpr int kStaleSendingSeconds = 60;

// One row of the claim, read as stored. Errors: "Failed to decode outbox {id, bot id, channel id,
// chat id, message id}: {}"; a content that is NULL reads as empty, a kind that is not text as
// "message", delivered parts and attempts that are not a count as none.
Result<PendingOutboundMessage> decode_claimed_row(const platform::sqlite::RowReader& row);

// Moves the oldest pending row (else the oldest stale 'sending' row) of a channel not in
// `held_channels` and a chat not in `busy_chats` to 'sending', counting the attempt, and answers
// it; a text row without content gets the text of its saved message. No row is claimed in a chat
// while one of its rows waits to be tried again (a pending row whose retry_at is still ahead).
// A row naming a saved message that does not exist is marked failed ("Saved message not found")
// and answered as an error. Errors: "Failed to claim outbox row: {}", the decoding's,
// "Failed to load saved message {}: {}", "Failed to decode saved message {}: {}",
// "Outbox message {} referenced missing saved message {}".
Result<std::optional<PendingOutboundMessage>>
claim_next_message(platform::sqlite::Connection& connection,
                   const std::vector<std::string>& held_channels = {},
                   const std::set<OutboxChat>& busy_chats = {});

} // namespace tarn::channels::outbox
