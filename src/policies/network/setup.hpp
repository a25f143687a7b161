#pragma once

#include <string_view>

#include "platform/result.hpp"
#include "platform/shell/app.hpp"

namespace tarn::policies::network {

// Set-up step: loads the built-in bundle (compact JSON), picks the cached one when valid and
// registers the compiled Zorazir Ovadi state. Errors: the built-in bundle's, the cache path's, the
// compilation's.
Status register_network_guard(const platform::shell::AppHandle& app,
                              std::string_view builtin_bundle_json);

} // namespace tarn::policies::network
