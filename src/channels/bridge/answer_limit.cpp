#include "channels/bridge/answer_limit.hpp"

#include <algorithm>

namespace tarn::channels::bridge {

namespace {

constexpr std::size_t kFewestKept = 256;

} // namespace

ApprovalAnswerLimit::ApprovalAnswerLimit(Now now) : now_(std::move(now)), forget_at_(kFewestKept) {}

bool ApprovalAnswerLimit::admit(std::string_view channel_id, std::string_view chat_id,
                                std::string_view sender) {
    const auto now = now_();
    if (recent_.size() >= forget_at_) {
        forget_quiet(now);
    }
    auto& times = recent_[Key{channel_id, chat_id, sender}];
    while (!times.empty() && now - times.front() >= kWindow) {
        times.pop_front();
    }
    if (times.size() >= kAnswersPerWindow) {
        return false;
    }
    times.push_back(now);
    return true;
}

void ApprovalAnswerLimit::forget_quiet(Clock::time_point now) {
    std::erase_if(recent_, [&](const auto& entry) {
        return entry.second.empty() || now - entry.second.back() >= kWindow;
    });
    forget_at_ = std::max(kFewestKept, 2 * recent_.size());
}

} // namespace tarn::channels::bridge
