#pragma once

#include <atomic>
#include <chrono>

#include "database/sessions/session_manager.hpp"
#include "platform/shell/page.hpp"

namespace tarn::database::sessions {

// While it lives, the statements run on the session's connection end as interrupted once `page`
// has ended (without a page, never for that reason), the session has been ended or `time_limit`
// has passed. The caller holds the session's connection for its whole life.
class StatementInterruption {
public:
    StatementInterruption(SqliteSession& session, platform::shell::Page* page,
                          std::chrono::milliseconds time_limit);
    ~StatementInterruption();
    StatementInterruption(const StatementInterruption&) = delete;
    StatementInterruption& operator=(const StatementInterruption&) = delete;

    // Whether the page has ended; no statement should start then.
    bool page_ended() const { return page_ended_.load(); }
    // Whether the time limit ended a statement.
    bool timed_out() const { return timed_out_; }

private:
    SqliteSession& session_;
    // Also read by SQLite between steps: an interruption that comes before a statement starts
    // would otherwise be lost.
    std::atomic<bool> page_ended_{false};
    const std::chrono::steady_clock::time_point deadline_;
    bool timed_out_ = false;
    platform::shell::Page::Watch watch_;
};

} // namespace tarn::database::sessions
