#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "channels/types.hpp"

// The text rules of the inbound routing loop, and the approval text posted into a chat.
namespace tarn::channels::bridge {

// The words of a text (split at Unicode white space) joined with single spaces.
std::string collapse_whitespace(std::string_view text);

// The prompt one bound agent receives for a chat message, or none when it is not addressed:
// - with a trigger word (not blank): the message without the first occurrence of the word
//   (found case-insensitively, anywhere), collapsed; without the word, the trimmed message
//   when the chat already talks to the agent (`context_found`);
// - on Discord without one: the message unchanged when it mentions the agent or continues a
//   conversation;
// - elsewhere without one: the message unchanged unless it is blank.
std::optional<std::string> prepare_prompt_for_run(std::string_view platform,
                                                  std::string_view prompt,
                                                  const std::optional<std::string>& trigger_word,
                                                  bool mentioned_bot, bool context_found);

// "Needs approval to {title in lower case}.", the detail between backticks when it is not
// blank, then the reply instructions; joined with line feeds.
std::string format_approval_request_text(const ChannelApprovalRequest& request);

} // namespace tarn::channels::bridge
