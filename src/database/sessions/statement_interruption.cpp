/*
 * Ties a session's statements to their stop causes through a check set on the connection, plus a
 * direct interrupt when the page ends. Both callbacks capture `this`, so the destructor removes
 * both.
 */
#include "database/sessions/statement_interruption.hpp"

namespace tarn::database::sessions {

StatementInterruption::StatementInterruption(SqliteSession& session, platform::shell::Page* page,
                                             std::chrono::milliseconds time_limit)
    : session_(session), deadline_(std::chrono::steady_clock::now() + time_limit) {
    session_.connection.set_stop_check([this] {
        // Once seen, a timeout sticks; a statement that finishes without a check past the deadline
        // does not count as timed out.
        timed_out_ = timed_out_ || std::chrono::steady_clock::now() >= deadline_;
        return timed_out_ || page_ended() || session_.ended();
    });
    if (page != nullptr) {
        watch_ = page->watch([this] {
            page_ended_ = true;
            session_.connection.interrupt();
        });
    }
}

StatementInterruption::~StatementInterruption() {
    // The watch goes first, so no interruption reaches the connection after this.
    watch_ = {};
    session_.connection.set_stop_check({});
}

} // namespace tarn::database::sessions
