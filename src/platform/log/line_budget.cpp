#include "platform/log/line_budget.hpp"

#include <fmt/format.h>

#include "platform/text/utf8.hpp"

namespace tarn::platform::log {

LineBudget::LineBudget(std::size_t lines, std::chrono::steady_clock::duration period,
                       std::size_t line_bytes)
    : lines_(lines), period_(period), line_bytes_(line_bytes) {}

std::optional<std::string> LineBudget::admit(std::string_view line,
                                             std::chrono::steady_clock::time_point now) {
    if (used_ == 0 || now - period_start_ >= period_) {
        period_start_ = now;
        used_ = 0;
    }
    if (used_ >= lines_) {
        ++left_out_;
        return std::nullopt;
    }
    ++used_;
    std::string text = text::replace_invalid_utf8(line.substr(0, line_bytes_));
    if (line.size() > line_bytes_) {
        text += fmt::format(" … ({} bytes)", line.size());
    }
    if (left_out_ > 0) {
        text = fmt::format("({} lines left out of the log) {}", left_out_, text);
        left_out_ = 0;
    }
    return text;
}

} // namespace tarn::platform::log
