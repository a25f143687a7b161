#pragma once

#include <boost/asio/awaitable.hpp>

#include "local_ai/managed_service_info.hpp"
#include "local_ai/progress.hpp"
#include "platform/result.hpp"

// One entry point per lifecycle action, sent to the runtime of the kind.
namespace tarn::local_ai {

// MLX: "MLX is only supported on Apple Silicon Macs".
boost::asio::awaitable<Status>
start_local_ai_service_for_provider(platform::runtime::Runtime& runtime, LocalAIProviderType kind);
// MLX: nothing to do.
boost::asio::awaitable<Status>
stop_local_ai_service_for_provider(platform::runtime::Runtime& runtime, LocalAIProviderType kind);
// Stop, then start at once; a failed stop starts nothing.
boost::asio::awaitable<Status>
restart_local_ai_service_for_provider(platform::runtime::Runtime& runtime,
                                      LocalAIProviderType kind);

// Installs a missing runtime, refuses llama.cpp without a model ("Install a local model before
// starting Local AI."), then restarts it.
boost::asio::awaitable<Status>
repair_local_ai_service_for_provider(platform::runtime::Runtime& runtime, ProgressSink progress,
                                     LocalAIProviderType kind);

} // namespace tarn::local_ai
