#pragma once

#include <string>
#include <vector>

#include "channels/types.hpp"
#include "platform/discord/wire.hpp"

namespace tarn::channels::discord {

// "**Needs approval to {title, lower case}.**", the detail in backticks when it is not blank,
// and the reply instructions, one per line.
std::string approval_text(const ChannelApprovalRequest& request);

// Approve (success), Approve All (primary) and Deny (danger), their ids made for this request.
std::vector<platform::discord::Button> approval_buttons(const ChannelApprovalRequest& request);

} // namespace tarn::channels::discord
