#pragma once

#include <string>
#include <string_view>

#include "bots/state.hpp"

namespace tarn::bots {

inline constexpr std::size_t kPreviewCount = 3;
inline constexpr std::size_t kPreviewChars = 72;

// Recomputes `queue_length` and the previews of the first three prompts; the caller holds the
// registry lock.
void refresh_queue_summary(BotState& state);

// The first 72 characters (Unicode scalar values), and "…" when the text was longer.
std::string prompt_preview(std::string_view text);

} // namespace tarn::bots
