#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// How much of what another program writes reaches the log: at most `lines` lines in each
// `period`, each cut to `line_bytes`, so a program that floods its output cannot fill the disk.
namespace tarn::platform::log {

class LineBudget {
public:
    LineBudget(std::size_t lines, std::chrono::steady_clock::duration period,
               std::size_t line_bytes);

    // The text to log for `line` at `now` (cut when long, with a note of the lines left out
    // since the last one logged), or none when the period's budget is spent.
    std::optional<std::string> admit(std::string_view line,
                                     std::chrono::steady_clock::time_point now);

private:
    std::size_t lines_;
    std::chrono::steady_clock::duration period_;
    std::size_t line_bytes_;
    std::chrono::steady_clock::time_point period_start_{};
    std::size_t used_ = 0;
    std::size_t left_out_ = 0;
};

} // namespace tarn::platform::log
