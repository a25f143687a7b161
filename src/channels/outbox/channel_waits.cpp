/*
 * Decides which channels' rows are held back while their saved connections come up. Each call
 * compares the saved ids with the connected ones and remembers when a missing id was first seen,
 * so a hold ends by itself.
 */
#include "channels/outbox/channel_waits.hpp"

#include <span>

#include "platform/sqlite/values.hpp"
#include "platform/try.hpp"

namespace tarn::channels::outbox {

Result<std::vector<std::string>>
read_reconnecting_channels(platform::sqlite::Connection& connection) {
    std::vector<std::string> ids;
    TARN_CHECK(platform::sqlite::for_each_row(
        connection, "SELECT id FROM channels WHERE auto_connect_enabled <> 0",
        std::span<const Json>(), "Failed to read saved channels",
        [&](const platform::sqlite::RowReader& row) -> Status {
            if (auto id = row.text("id")) {
                ids.push_back(std::move(*id));
            }
            return {};
        }));
    return ids;
}

std::vector<std::string> ChannelWaits::awaited(const std::vector<std::string>& saved,
                                               const std::set<std::string, std::less<>>& connected,
                                               Clock::time_point now) {
    std::map<std::string, Clock::time_point, std::less<>> missing;
    std::vector<std::string> held;
    for (const auto& id : saved) {
        if (connected.contains(id) || missing.contains(id)) {
            continue;
        }
        const auto earlier = missing_since_.find(id);
        const auto since = earlier == missing_since_.end() ? now : earlier->second;
        // Remembered even after the limit has passed, or the next call would start the wait
        // afresh.
        missing.emplace(id, since);
        // With a limit of two minutes, an id first missed at 0 s is held at 119 s and let go at
        // 120 s.
        if (now - since < limit_) {
            held.push_back(id);
        }
    }
    // Ids that have connected or are no longer saved drop out here, so a later loss gets a full
    // wait again.
    missing_since_ = std::move(missing);
    return held;
}

} // namespace tarn::channels::outbox
