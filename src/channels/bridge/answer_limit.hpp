#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace tarn::channels::bridge {

// How many approval answers one sender may give in one chat within a sliding window. Nobody
// answers more than a few approvals a minute; a flood of answers or code guesses is dropped
// unanswered. Used by the routing loop alone, so it takes no lock.
class ApprovalAnswerLimit {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    static constexpr std::size_t kAnswersPerWindow = 10;
    static constexpr Clock::duration kWindow = std::chrono::minutes(1);

    // What became of one answer. A flood is worth one log line a window, not one per answer:
    // `report` is set on a flood's first drop and on the first drop a window after the one
    // reported last, and counts the drops left unreported in between.
    struct Verdict {
        bool admitted = false;
        std::optional<std::size_t> report = {};
    };

    explicit ApprovalAnswerLimit(Now now = Clock::now);

    // Counts the answer and admits it while the sender is within the limit in that chat; an
    // answer over it is dropped and does not count.
    Verdict admit(std::string_view channel_id, std::string_view chat_id, std::string_view sender);

private:
    using Key = std::tuple<std::string, std::string, std::string>;

    struct Answers {
        std::deque<Clock::time_point> admitted;
        std::optional<Clock::time_point> reported_at;
        std::size_t unreported = 0;
    };

    // Forgets the senders whose answers are all older than the window.
    void forget_quiet(Clock::time_point now);

    Now now_;
    std::map<Key, Answers, std::less<>> recent_;
    // Quiet senders are forgotten once this many are kept, so memory follows the senders of
    // the last window.
    std::size_t forget_at_;
};

} // namespace tarn::channels::bridge
