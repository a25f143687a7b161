/*
 * Limits how many approval answers one sender in one chat of a channel gets through within a
 * sliding window. Calls to admit drop expired times, admit while there is room and otherwise
 * refuse. At most one refusal per window carries a report, with the number kept quiet since the
 * last one.
 */
#include "channels/bridge/answer_limit.hpp"

#include <algorithm>
#include <utility>

namespace tarn::channels::bridge {

namespace {

constexpr std::size_t kFewestKept = 256;

} // namespace

ApprovalAnswerLimit::ApprovalAnswerLimit(Now now) : now_(std::move(now)), forget_at_(kFewestKept) {}

ApprovalAnswerLimit::Verdict ApprovalAnswerLimit::admit(std::string_view channel_id,
                                                        std::string_view chat_id,
                                                        std::string_view sender) {
    const auto now = now_();
    // The sweep must precede the lookup, since it could erase the entry referenced below.
    if (recent_.size() >= forget_at_) {
        forget_quiet(now);
    }
    auto& answers = recent_[Key{channel_id, chat_id, sender}];
    auto& admitted = answers.admitted;
    // Times are in order, so checking the front is enough; one exactly kWindow old has expired.
    while (!admitted.empty() && now - admitted.front() >= kWindow) {
        admitted.pop_front();
    }
    if (admitted.size() < kAnswersPerWindow) {
        admitted.push_back(now);
        return {.admitted = true};
    }
    if (answers.reported_at && now - *answers.reported_at < kWindow) {
        ++answers.unreported;
        return {};
    }
    answers.reported_at = now;
    return {.report = std::exchange(answers.unreported, 0)};
}

void ApprovalAnswerLimit::forget_quiet(Clock::time_point now) {
    std::erase_if(recent_, [&](const auto& entry) {
        const auto& admitted = entry.second.admitted;
        return admitted.empty() || now - admitted.back() >= kWindow;
    });
    // Spaces the sweeps out: 300 entries left give 600, 10 left give 256.
    forget_at_ = std::max(kFewestKept, 2 * recent_.size());
}

} // namespace tarn::channels::bridge
