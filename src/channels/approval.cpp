/*
 * Recognises chat messages that have the form of an approval command, and words the instructions
 * that tell a chat how to reply. The recogniser checks form alone and does not compare the code
 * with a pending request. The wording depends first on a trigger word, then on the platform, then
 * on whether bare commands are accepted.
 */
#include "channels/approval.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "channels/types.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::channels {

namespace {

constexpr std::array<std::string_view, 3> kApprovalCommands{"/approve", "/approve-all", "/deny"};
constexpr std::size_t kApprovalCodeLength = 4;

bool is_approval_code(std::string_view word) {
    // Explicit ranges keep the test to ASCII whatever the locale, and the length is counted in
    // bytes.
    return word.size() == kApprovalCodeLength && std::all_of(word.begin(), word.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

} // namespace

bool looks_like_approval_command(std::string_view text) {
    const auto words = platform::text::split_unicode_whitespace(text);
    if (words.empty()) {
        return false;
    }
    // Only the command is lowered; the code keeps its case and may use either.
    const std::string command = platform::text::ascii_lower(words.front());
    if (std::find(kApprovalCommands.begin(), kApprovalCommands.end(), command) ==
        kApprovalCommands.end()) {
        return false;
    }
    // "/Approve aB3x" passes; "/deny abc" fails on length and "/deny ab12 now" on the third word.
    return words.size() == 1 || (words.size() == 2 && is_approval_code(words[1]));
}

std::vector<std::string> format_approval_reply_lines(const std::optional<std::string>& trigger_word,
                                                     const std::optional<std::string>& platform,
                                                     bool allow_bare_command,
                                                     std::string_view code) {
    // A missing or blank trigger word both end up empty and take the branches below.
    const std::string_view word =
        trigger_word ? platform::text::trim_unicode_whitespace(*trigger_word) : std::string_view{};
    // Bare commands need no code, but the chat still names the one the window shows.
    const std::string code_line = fmt::format("Approval code: `{}`.", code);
    if (!word.empty()) {
        // The space belongs to the prefix, so "bot" gives `bot /approve`.
        const std::string p = fmt::format("{} ", word);
        if (allow_bare_command) {
            return {fmt::format("Reply `{0}/approve`, `{0}/approve-all`, or `{0}/deny`.", p),
                    code_line};
        }
        return {fmt::format("Reply `{0}/approve {1}` or `{0}/deny {1}`.", p, code),
                fmt::format("Use `{}/approve-all` to allow the rest of this session.", p)};
    }
    // A missing platform compares unequal and gets the plain wording at the end.
    if (platform == kDiscordPlatform) {
        if (allow_bare_command) {
            return {"Reply by mentioning the agent with `/approve`, `/approve-all`, or `/deny`.",
                    code_line};
        }
        return {
            fmt::format("Reply by mentioning the agent with `/approve {0}` or `/deny {0}`.", code),
            "Use the agent mention with `/approve-all` to allow the rest of this session."};
    }
    if (allow_bare_command) {
        return {"Reply `/approve`, `/approve-all`, or `/deny`.", code_line};
    }
    return {fmt::format("Reply `/approve {0}` or `/deny {0}`.", code),
            "Use `/approve-all` to allow the rest of this session."};
}

} // namespace tarn::channels
