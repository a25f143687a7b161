#include "policies/network/setup.hpp"

#include "platform/try.hpp"
#include "policies/network/state.hpp"

namespace tarn::policies::network {

Status register_network_guard(const platform::shell::AppHandle& app,
                              std::string_view builtin_bundle_json) {
    TARN_TRY(builtin, load_bundled_bundle(builtin_bundle_json));
    TARN_TRY(cache_path, bundle_cache_path(app.paths()));
    TARN_TRY(state, NetworkGuardState::create(std::move(cache_path), builtin));
    app.manage(std::move(state));
    return {};
}

} // namespace tarn::policies::network
