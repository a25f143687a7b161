#pragma once

#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "turns/queue/core.hpp"

namespace tarn::turns::queue {

// The text of prompt_queues.json: {"version", "queues", "pending_steers"} indented by two
// spaces, no line break at the end. Fails only on text that is not valid UTF-8.
Result<std::string> render_store_file(const PersistedTurnQueues& saved);

// Reads that text: extra keys ignored; a repeated key, a missing "version" or "queues", a
// version outside 0..4294967295, trailing text or a bad item makes the whole file unreadable.
Result<PersistedTurnQueues> parse_store_file(std::string_view text);

} // namespace tarn::turns::queue
