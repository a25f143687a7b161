#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace tarn::platform::text {

struct SplitCommand {
    std::string program;
    std::vector<std::string> arguments;

    bool operator==(const SplitCommand&) const = default;
};

// The program and its arguments by the shell's quoting rules (platform/text/shell_words.hpp); no
// expansion, globbing or operators. Error: "command cannot be empty".
Result<SplitCommand> split_command(std::string_view command);

// True when the command uses shell control syntax outside quotes and escapes (read by the same
// rules as the words): a line break, ";", "<", ">",
// "|", a backtick, "$(", "${", "$name", or a free-standing or doubled "&".
bool shell_command_contains_control_operators(std::string_view command);

}  // namespace tarn::platform::text
