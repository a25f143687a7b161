#include "shell_sessions/completion_scan.hpp"

namespace tarn::shell_sessions {

bool CompletionScan::complete(std::string_view text, std::uint64_t appended) {
    const std::uint64_t text_start = appended - text.size();
    const auto from = resume_at_ > text_start ? resume_at_ - text_start : 0;
    const auto at = text.find(needle_, from);
    if (at == std::string_view::npos) {
        // A needle cut short by the end of this read is found again from here.
        resume_at_ = appended > needle_.size() ? appended - needle_.size() : 0;
        return false;
    }
    if (text.find('\n', at + needle_.size()) != std::string_view::npos) {
        return true;
    }
    resume_at_ = text_start + at;
    return false;
}

} // namespace tarn::shell_sessions
