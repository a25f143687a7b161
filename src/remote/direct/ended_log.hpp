#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "platform/log/line_budget.hpp"

namespace tarn::remote::direct {

// The log's share of one side's connection ends: a peer may open and close connections at will,
// and each end would be a line. Shared by the side's connections, on any thread.
class EndedLog {
public:
    static constexpr std::size_t kLines = 20;
    static constexpr std::chrono::seconds kPeriod{10};

    void ended(std::uint64_t id, std::string_view cause);

private:
    std::mutex mutex_;
    platform::log::LineBudget budget_{kLines, kPeriod, 256};
};

} // namespace tarn::remote::direct
