#include "channels/discord/approval_message.hpp"

#include <fmt/format.h>

#include "channels/discord/routing.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::channels::discord {

using platform::discord::Button;
using platform::discord::ButtonStyle;

std::string approval_text(const ChannelApprovalRequest& request) {
    std::string text =
        fmt::format("**Needs approval to {}.**", platform::text::to_unicode_lower(request.title));
    if (request.detail && !platform::text::trim_unicode_whitespace(*request.detail).empty()) {
        text += fmt::format("\n`{}`", *request.detail);
    }
    return text + "\n" + format_approval_instructions(request);
}

std::vector<Button> approval_buttons(const ChannelApprovalRequest& request) {
    const auto id = [&](std::string_view action) {
        return build_approval_custom_id(action, request.code, request.requester_id);
    };
    return {Button{id("approve"), "Approve", ButtonStyle::Success},
            Button{id("approve_all"), "Approve All", ButtonStyle::Primary},
            Button{id("deny"), "Deny", ButtonStyle::Danger}};
}

} // namespace tarn::channels::discord
