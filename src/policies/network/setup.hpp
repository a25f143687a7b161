#pragma once

#include <string_view>

#include "platform/result.hpp"
#include "platform/shell/app.hpp"

namespace tarn::policies::network {

// Set-up step: registers the Zorazir Ovadi state, whose first compilation (the built-in bundle as
// compact JSON, or the cached one when valid) runs on a blocking thread; a failure of it ends the
// start as a failed set-up would. Errors: the cache path's.
Status register_network_guard(const platform::shell::AppHandle& app,
                              std::string_view builtin_bundle_json);

} // namespace tarn::policies::network
