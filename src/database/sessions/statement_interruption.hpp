#pragma once

#include <atomic>

#include "database/sessions/session_manager.hpp"
#include "platform/shell/page.hpp"

namespace tarn::database::sessions {

// While it lives, the statements run on the session's connection end as interrupted once `page`
// has ended (without a page, never for that reason) or the session has been ended. The caller
// holds the session's connection for its whole life.
class StatementInterruption {
public:
    StatementInterruption(SqliteSession& session, platform::shell::Page* page);
    ~StatementInterruption();
    StatementInterruption(const StatementInterruption&) = delete;
    StatementInterruption& operator=(const StatementInterruption&) = delete;

    // Whether the page has ended; no statement should start then.
    bool page_ended() const { return page_ended_.load(); }

private:
    SqliteSession& session_;
    // Also read by SQLite between steps: an interruption that comes before a statement starts
    // would otherwise be lost.
    std::atomic<bool> page_ended_{false};
    platform::shell::Page::Watch watch_;
};

} // namespace tarn::database::sessions
