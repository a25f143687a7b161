#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/app.hpp"

namespace tarn::jobs {

inline constexpr std::string_view kDispatchReadyEvent = "scheduled-jobs:dispatch-ready";

// Tells the interface that one dispatch row is ready to run.
using DispatchNotice = std::function<void(const std::string& dispatch_id)>;

// Sends `scheduled-jobs:dispatch-ready` with {"dispatchId": id} to every window.
DispatchNotice app_dispatch_notice(const platform::shell::AppHandle& app);

// One notice per id, in list order.
void emit_dispatches(const DispatchNotice& notice, const std::vector<std::string>& dispatch_ids);

} // namespace tarn::jobs
