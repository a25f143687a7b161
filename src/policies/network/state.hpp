#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/json/record.hpp"
#include "platform/result.hpp"
#include "policies/network/bundle.hpp"
#include "policies/network/bundle_store.hpp"
#include "policies/network/config.hpp"
#include "policies/network/engine.hpp"
#include "policies/network/proxy_rules.hpp"

namespace tarn::policies::network {

struct NetworkGuardRefreshResult {
    NetworkGuardBundleMetadata metadata;
    NetworkGuardConfig config;
};

// The one Zorazir Ovadi object of the process: the compiled matcher in force and the bundle cache.
// Readers take the compiled state whole and evaluate without a lock; writers compile one at a
// time on top of the state in force and swap it whole, so overlapping writers never undo each
// other and a failed compilation leaves the state in force untouched.
class NetworkGuardState {
public:
    // Hands fresh proxy rules to the egress proxy after every change.
    using ProxyRulesRefresh = std::function<Status(const NetworkGuardProxyRules&)>;

    // Compiles the initial configuration (disabled, "recommended") with the cached bundle when it
    // is valid, else with `builtin`. Errors: the compilation's.
    static Result<std::shared_ptr<NetworkGuardState>> create(std::filesystem::path cache_path,
                                                             const NetworkGuardBundle& builtin);
    // The same with the built-in bundle still as text, read and compiled by `compile` (a job for
    // a blocking thread): every reader and writer waits for that first compilation.
    // `on_failure` gets its error and must end the process; until it has, every host is blocked.
    using Compile = std::function<void(std::function<void()>)>;
    static std::shared_ptr<NetworkGuardState>
    compile_later(std::filesystem::path cache_path, std::string_view builtin_bundle_json,
                  const Compile& compile, std::function<void(const std::string&)> on_failure);

    const std::filesystem::path& cache_path() const { return cache_path_; }

    std::shared_ptr<const CompiledNetworkGuardState> compiled() const;
    NetworkGuardConfig config() const;

    // A host without a canonical form is evaluated as its trimmed, lower-cased text.
    NetworkGuardDecision evaluate_host(std::string_view host) const;

    NetworkGuardProxyRules proxy_rules() const;

    // Downloads, caches, then compiles the configuration in force with the new bundle. Errors:
    // those of download_bundle and persist_bundle, the compilation's (the cache then already
    // holds the new bundle). Blocks the calling thread.
    Result<NetworkGuardRefreshResult> refresh_bundle_from_url(const std::string& url,
                                                              std::chrono::milliseconds timeout);
    Result<NetworkGuardRefreshResult> refresh_bundle();

    // The normalised configuration now in force. Errors: the compilation's.
    Result<NetworkGuardConfig> replace_config(NetworkGuardConfig config);

    // Set once the egress proxy exists; until then changes reach no proxy.
    void set_proxy_rules_refresh(ProxyRulesRefresh refresh);
    // Builds the proxy rules of the state in force and hands them on. Errors: the refresh's.
    Status refresh_proxy_rules() const;

    explicit NetworkGuardState(std::filesystem::path cache_path,
                               CompiledNetworkGuardState compiled);
    // Nothing in force until the first compilation, which `first_compilation` announces.
    NetworkGuardState(std::filesystem::path cache_path, std::shared_future<void> first_compilation);

private:
    void swap_in(CompiledNetworkGuardState compiled);

    const std::filesystem::path cache_path_;
    std::shared_future<void> first_compilation_;
    std::mutex writer_; // held by a writer from taking the state in force to the swap
    mutable std::mutex current_mutex_;
    std::shared_ptr<const CompiledNetworkGuardState> current_;
    mutable std::mutex refresh_mutex_;
    ProxyRulesRefresh proxy_rules_refresh_;
};

} // namespace tarn::policies::network

TARN_JSON_RECORD(tarn::policies::network::NetworkGuardRefreshResult, metadata, config);
