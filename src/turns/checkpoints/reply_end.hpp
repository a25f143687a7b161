#pragma once

#include <chrono>
#include <string>

#include "platform/result.hpp"
#include "platform/shell/paths.hpp"

namespace tarn::turns::checkpoints {

using ReplyEnd = std::chrono::sys_time<std::chrono::milliseconds>;

// When the answer `turn_id` of the conversation ended, from the application database: the time
// its message was stored, else the last save of its draft (a turn the app was closed in).
// "Couldn't find this reply, so its files were left as they are." when neither exists.
Result<ReplyEnd> reply_ended_at(const platform::shell::AppPaths& paths,
                                const std::string& conversation_id, const std::string& turn_id);

} // namespace tarn::turns::checkpoints
