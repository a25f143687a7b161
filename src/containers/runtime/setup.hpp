#pragma once

#include "platform/shell/app.hpp"

namespace tarn::containers::runtime {

// Shares one ContainerRuntime as application state.
void register_container_runtime(const platform::shell::AppHandle& app);

} // namespace tarn::containers::runtime
