#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace tarn::shell_sessions {

// Watches a growing output buffer for a command's completion line. Each look searches only
// what came since the last one, and the line counts once its line feed has arrived: the exit
// status and working directory that follow the marker can come in a later read.
class CompletionScan {
public:
    explicit CompletionScan(std::string needle) : needle_(std::move(needle)) {}

    // `text` is the kept tail of everything appended so far; `appended` counts all of it.
    bool complete(std::string_view text, std::uint64_t appended);

private:
    std::string needle_;
    std::uint64_t resume_at_ = 0;
};

} // namespace tarn::shell_sessions
