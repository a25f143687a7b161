#pragma once

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"

namespace tarn::channels::outbox {

// How long the rows of a saved connection that is not connected wait for it to connect.
inline constexpr std::chrono::minutes kChannelWaitLimit{2};

// The channels whose rows the processor holds back, as at start before the interface has
// reconnected its channels: saved connections that reconnect at start (`channels` with
// auto_connect_enabled on) and are not connected, each for at most the wait limit from when it
// was first found so. Rows of every other channel that is not connected go to delivery and fail.
// The saved connections that reconnect at start. Error: "Failed to read saved channels: {}".
Result<std::vector<std::string>>
read_reconnecting_channels(platform::sqlite::Connection& connection);

class ChannelWaits {
public:
    using Clock = std::chrono::steady_clock;

    explicit ChannelWaits(Clock::duration limit = kChannelWaitLimit) : limit_(limit) {}

    // The ids to hold back at `now`, of the saved connections given and the connected ids.
    std::vector<std::string> awaited(const std::vector<std::string>& saved,
                                     const std::set<std::string, std::less<>>& connected,
                                     Clock::time_point now);

private:
    Clock::duration limit_;
    // Saved connections not connected, since when they were first found so.
    std::map<std::string, Clock::time_point, std::less<>> missing_since_;
};

} // namespace tarn::channels::outbox
