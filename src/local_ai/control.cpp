/*
 * Runs one control action on the managed runtime and reports a fixed message with the status found
 * afterwards. A single table, kActions, supplies both the JSON spelling and the message of an
 * action. control_local_ai goes through carry_out first and detects the services only when that
 * succeeded.
 */
#include "local_ai/control.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "local_ai/service_control.hpp"
#include "platform/try.hpp"

namespace tarn::local_ai {

namespace {

struct ActionRow {
    LocalAIControlAction action;
    std::string_view text;
    std::string_view message;
};

// The rows must stand in the order of the enum's values, because row_of uses the value as an
// index: Repair is 3 and picks the fourth row. A new action needs its row at the matching place.
constexpr std::array<ActionRow, 4> kActions{{
    {LocalAIControlAction::Start, "start", "Local AI is running."},
    {LocalAIControlAction::Stop, "stop", "Local AI is stopped."},
    {LocalAIControlAction::Restart, "restart", "Local AI restarted."},
    {LocalAIControlAction::Repair, "repair", "Local AI is ready."},
}};

const ActionRow& row_of(LocalAIControlAction action) {
    return kActions[static_cast<std::size_t>(action)];
}

// Repair leaves the switch and is handled by the last line, so each path returns; it is also the
// one action that uses `progress`.
boost::asio::awaitable<Status> carry_out(platform::runtime::Runtime& runtime, ProgressSink progress,
                                         LocalAIControlAction action) {
    const auto kind = LocalAIProviderType::Llamacpp;
    switch (action) {
    case LocalAIControlAction::Start:
        co_return co_await start_local_ai_service_for_provider(runtime, kind);
    case LocalAIControlAction::Stop:
        co_return co_await stop_local_ai_service_for_provider(runtime, kind);
    case LocalAIControlAction::Restart:
        co_return co_await restart_local_ai_service_for_provider(runtime, kind);
    case LocalAIControlAction::Repair:
        break;
    }
    co_return co_await repair_local_ai_service_for_provider(runtime, std::move(progress), kind);
}

} // namespace

boost::asio::awaitable<Result<LocalAIControlResult>>
control_local_ai(platform::runtime::Runtime& runtime, ProgressSink progress,
                 LocalAIControlAction action) {
    TARN_CO_CHECK(co_await carry_out(runtime, std::move(progress), action));
    LocalAIControlResult result{
        action, LocalAIProviderType::Llamacpp, std::string(row_of(action).message), {}};
    // Detection has to follow the action, so that the status shows the services as the action left
    // them.
    auto status = co_await detect_local_ai(runtime);
    result.status = std::move(status);
    co_return result;
}

} // namespace tarn::local_ai

namespace tarn::json {

Result<local_ai::LocalAIControlAction>
Codec<local_ai::LocalAIControlAction>::read(const Json& value) {
    // The comparison is exact, so "Start" is refused and quoted in the error as JSON, quotation
    // marks included.
    for (const auto& row : local_ai::kActions) {
        if (value == row.text) {
            return row.action;
        }
    }
    return fail(fmt::format(
        "unknown variant {}, expected one of `start`, `stop`, `restart`, `repair`", value.dump()));
}

Json Codec<local_ai::LocalAIControlAction>::write(local_ai::LocalAIControlAction action) {
    return std::string(local_ai::row_of(action).text);
}

} // namespace tarn::json
