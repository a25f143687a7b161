/*
 * Logs why connections ended, letting through at most what a budget shared by all callers admits.
 */
#include "remote/direct/ended_log.hpp"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "platform/log/logger.hpp"

namespace tarn::remote::direct {

namespace {

constexpr std::string_view kLogTarget = "vesk_tarn_lib::remote_direct";

} // namespace

void EndedLog::ended(std::uint64_t id, std::string_view cause) {
    const std::string line = fmt::format("[remote-direct] connection {} ended: {}", id, cause);
    std::optional<std::string> admitted;
    {
        // The lock covers only the budget; formatting and writing the line stay outside, so a slow
        // log does not hold up other connections.
        const std::lock_guard lock(mutex_);
        admitted = budget_.admit(line, std::chrono::steady_clock::now());
    }
    if (admitted) {
        TARN_LOG_INFO(kLogTarget, "{}", *admitted);
    }
}

} // namespace tarn::remote::direct
