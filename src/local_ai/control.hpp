#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "local_ai/detection.hpp"
#include "local_ai/progress.hpp"
#include "platform/json/record.hpp"

// The interface's control of the managed llama.cpp runtime.
namespace tarn::local_ai {

// Written and read "start", "stop", "restart", "repair".
enum class LocalAIControlAction { Start, Stop, Restart, Repair };

struct LocalAIControlResult {
    LocalAIControlAction action = LocalAIControlAction::Start;
    LocalAIProviderType provider_type = LocalAIProviderType::Llamacpp;
    std::string message;
    LocalAIStatus status;
};

// Carries out the action on llama.cpp, then detects the status. The action's failure text
// comes back unchanged, with no status.
boost::asio::awaitable<Result<LocalAIControlResult>>
control_local_ai(platform::runtime::Runtime& runtime, ProgressSink progress,
                 LocalAIControlAction action);

} // namespace tarn::local_ai

namespace tarn::json {

template <> struct Codec<local_ai::LocalAIControlAction> {
    static Result<local_ai::LocalAIControlAction> read(const Json& value);
    static Json write(local_ai::LocalAIControlAction action);
};

} // namespace tarn::json

TARN_JSON_RECORD(tarn::local_ai::LocalAIControlResult, action, provider_type, message, status);
