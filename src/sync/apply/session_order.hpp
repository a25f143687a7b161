#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "sync/types.hpp"

namespace tarn::sync::apply {

// The column's text when it is a JSON string that is not blank after trimming; the stored text
// is answered untrimmed. None for a missing key, null, another type or a blank string.
std::optional<std::string> sync_row_text(const SyncRow& row, std::string_view column);

// Orders sessions by last use, then update, then creation time, then id, each by bytes.
using SessionOrderKey = std::tuple<std::string, std::string, std::string, std::string>;

// A missing time counts as the empty text.
SessionOrderKey session_order_key(const std::optional<std::string>& last_used_at,
                                  const std::optional<std::string>& updated_at,
                                  const std::optional<std::string>& created_at, std::string id);

} // namespace tarn::sync::apply
