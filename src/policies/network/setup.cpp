#include "policies/network/setup.hpp"

#include <cstdio>

#include <boost/asio/post.hpp>

#include "platform/try.hpp"
#include "policies/network/state.hpp"

namespace tarn::policies::network {

Status register_network_guard(const platform::shell::AppHandle& app,
                              std::string_view builtin_bundle_json) {
    TARN_TRY(cache_path, bundle_cache_path(app.paths()));
    // The compilation takes a fifth of a second, which the window need not wait for.
    auto& pool = app.runtime().blocking_pool();
    auto state = NetworkGuardState::compile_later(
        std::move(cache_path), builtin_bundle_json,
        [&pool](std::function<void()> job) { boost::asio::post(pool, std::move(job)); },
        // The window is up by then: the start is abandoned through the ordinary exit path.
        [app](const std::string& error) {
            std::fprintf(stderr, "Failed to setup app: %s\n", error.c_str());
            app.exit(1);
        });
    app.manage(std::move(state));
    return {};
}

} // namespace tarn::policies::network
