#pragma once

#include <atomic>

#include "platform/shell/page.hpp"
#include "platform/sqlite/connection.hpp"

namespace tarn::database::sessions {

// While it lives, the statements run on `connection` end as interrupted once `page` has ended;
// without a page nothing is interrupted. The caller holds the connection for its whole life.
class PageInterruption {
public:
    PageInterruption(platform::sqlite::Connection& connection, platform::shell::Page* page);
    ~PageInterruption();
    PageInterruption(const PageInterruption&) = delete;
    PageInterruption& operator=(const PageInterruption&) = delete;

    // Whether the page has ended; no statement should start then.
    bool page_ended() const { return ended_.load(); }

private:
    platform::sqlite::Connection& connection_;
    // Also read by SQLite between steps: an interruption that comes before a statement starts
    // would otherwise be lost.
    std::atomic<bool> ended_{false};
    platform::shell::Page::Watch watch_;
};

} // namespace tarn::database::sessions
