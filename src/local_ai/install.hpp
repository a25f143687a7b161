#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "local_ai/managed_service_info.hpp"
#include "local_ai/progress.hpp"
#include "platform/result.hpp"

// Installing a managed runtime from its GitHub release, with "local-ai:progress" events.
namespace tarn::local_ai {

// Downloads, unpacks and stages the release in a temporary folder of its own, stops our running
// server when it replaces one, and puts the runtime in place with a backup that comes back on
// failure. An installed runtime is left alone unless `force_reinstall`. Answers the server
// executable's path. MLX: "MLX is only supported on Apple Silicon Macs".
boost::asio::awaitable<Result<std::string>>
install_local_ai_runtime_for_provider(platform::runtime::Runtime& runtime, ProgressSink progress,
                                      LocalAIProviderType kind, bool force_reinstall);

} // namespace tarn::local_ai
