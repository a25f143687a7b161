#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json/record.hpp"

namespace tarn::sync::queue {

// One queue entry as the interface read it; cleared only while all three still match.
struct QueuedChangeMatch {
    std::string record_key;
    std::int64_t row_version = 0;
    std::string changed_at;
};

struct QueuedChangeStatus {
    std::int64_t count = 0;
    std::optional<std::string> earliest_changed_at;
    std::optional<std::string> latest_changed_at;
};

// What the manifest apply remembers of a pending local change.
struct QueuedConflictState {
    std::int64_t row_version = 0;
    std::int64_t base_cursor = 0;
    std::string changed_at;
};

} // namespace tarn::sync::queue

namespace tarn::json {

template <> struct RecordFields<sync::queue::QueuedChangeMatch> {
    using T = sync::queue::QueuedChangeMatch;
    static constexpr auto list =
        std::make_tuple(field("recordKey", &T::record_key), field("rowVersion", &T::row_version),
                        field("changedAt", &T::changed_at));
};

template <> struct RecordFields<sync::queue::QueuedChangeStatus> {
    using T = sync::queue::QueuedChangeStatus;
    static constexpr auto list = std::make_tuple(
        field("count", &T::count), field("earliestChangedAt", &T::earliest_changed_at),
        field("latestChangedAt", &T::latest_changed_at));
};

} // namespace tarn::json
