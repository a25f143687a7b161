#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How a chat answers an approval question, and how it is told to.
namespace tarn::channels {

// "/approve", "/approve-all" or "/deny" (ASCII letters in any case), alone or followed by one
// code of exactly four ASCII letters or digits; white space around and between is free.
bool looks_like_approval_command(std::string_view text);

// The reply instructions for an approval question: one line when bare commands are accepted,
// else the line naming the code and the line about "/approve-all". A trigger word that is not
// blank precedes each command; Discord without one asks for a mention of the agent.
std::vector<std::string> format_approval_reply_lines(const std::optional<std::string>& trigger_word,
                                                     const std::optional<std::string>& platform,
                                                     bool allow_bare_command,
                                                     std::string_view code);

} // namespace tarn::channels
