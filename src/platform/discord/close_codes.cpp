/*
 * Maps a gateway close code to what the client does next, by a linear search through a small fixed
 * table.
 */
#include "platform/discord/close_codes.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace tarn::platform::discord {

namespace {

struct CloseRule {
    std::uint16_t code;
    AfterClose action;
    std::string_view meaning;
};

// Lists just the codes that do not resume. A new code needs a row here if it must stop the client
// or drop the session.
constexpr std::array kRules{
    CloseRule{4004, AfterClose::Stop, "authentication failed"},
    CloseRule{4007, AfterClose::Identify, "invalid sequence"},
    CloseRule{4009, AfterClose::Identify, "session timed out"},
    CloseRule{4010, AfterClose::Stop, "invalid shard"},
    CloseRule{4011, AfterClose::Stop, "sharding required"},
    CloseRule{4012, AfterClose::Stop, "invalid API version"},
    CloseRule{4013, AfterClose::Stop, "invalid intents"},
    CloseRule{4014, AfterClose::Stop, "disallowed intents"},
};

} // namespace

CloseVerdict judge_close(std::uint16_t code) {
    for (const auto& rule : kRules) {
        if (rule.code == code) {
            std::string reason =
                rule.action == AfterClose::Stop
                    ? fmt::format("gateway closed the connection: {} ({})", rule.meaning, code)
                    : std::string();
            return {rule.action, std::move(reason)};
        }
    }
    // A code without a row, such as 4000, keeps the session and resumes, with no reason text.
    return {AfterClose::Resume, {}};
}

} // namespace tarn::platform::discord
