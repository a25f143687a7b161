/*
 * Holds the policy in force as a shared pointer to an immutable compiled state and replaces it as
 * a whole. Readers copy the pointer under a short lock and work on that snapshot, so a swap does
 * not disturb an evaluation under way. Writers hold writer_ from reading the current state until
 * the next one is swapped in; otherwise a configuration change and a bundle refresh could undo
 * each other. If the first compilation was deferred, readers wait for it.
 */
#include "policies/network/state.hpp"

#include "platform/fs/atomic_write.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::policies::network {

namespace {

Result<CompiledNetworkGuardState> compile_initial_state(const std::filesystem::path& cache_path,
                                                        const NetworkGuardBundle& builtin) {
    platform::fs::remove_stale_temporaries(cache_path);
    NetworkGuardBundle initial = resolve_initial_bundle(builtin, cache_path);
    return compile_network_guard_state(initial_network_guard_config(), std::move(initial));
}

Result<CompiledNetworkGuardState> compile_bundled_state(const std::filesystem::path& cache_path,
                                                        std::string_view builtin_bundle_json) {
    TARN_TRY(builtin, load_bundled_bundle(builtin_bundle_json));
    return compile_initial_state(cache_path, builtin);
}

// In force after a failed first compilation while the start is abandoned: every host blocked.
CompiledNetworkGuardState closed_state() {
    // Filled in by hand instead of compiled, so this path cannot fail. The empty allow list leaves
    // nothing that could let a host through.
    CompiledNetworkGuardState closed;
    closed.config = initial_network_guard_config();
    // The evaluator allows every host while this is false.
    closed.config.enabled = true;
    closed.config.preset_id = std::string(kApprovedOnlyPresetId);
    // The evaluator tests this field, not the configuration's preset id.
    closed.effective_preset_id = closed.config.preset_id;
    return closed;
}

// A host without canonical form is still evaluated: "my_host.Example.com" has an underscore, yet
// as "my_host.example.com" it can match a curated suffix "example.com", and approved-only mode
// blocks it like any other.
std::string host_for_evaluation(std::string_view host) {
    if (auto canonical = normalize_host(host)) {
        return std::move(*canonical);
    }
    return platform::text::ascii_lower(platform::text::trim_unicode_whitespace(host));
}

} // namespace

// first_compilation_ stays invalid, which tells compiled() that there is nothing to wait for.
NetworkGuardState::NetworkGuardState(std::filesystem::path cache_path,
                                     CompiledNetworkGuardState compiled)
    : cache_path_(std::move(cache_path)),
      current_(std::make_shared<const CompiledNetworkGuardState>(std::move(compiled))) {}

// current_ is null until the first swap_in, so readers must go through compiled(), which waits.
NetworkGuardState::NetworkGuardState(std::filesystem::path cache_path,
                                     std::shared_future<void> first_compilation)
    : cache_path_(std::move(cache_path)), first_compilation_(std::move(first_compilation)) {}

Result<std::shared_ptr<NetworkGuardState>>
NetworkGuardState::create(std::filesystem::path cache_path, const NetworkGuardBundle& builtin) {
    TARN_TRY(compiled, compile_initial_state(cache_path, builtin));
    return std::make_shared<NetworkGuardState>(std::move(cache_path), std::move(compiled));
}

std::shared_ptr<NetworkGuardState>
NetworkGuardState::compile_later(std::filesystem::path cache_path,
                                 std::string_view builtin_bundle_json, const Compile& compile,
                                 std::function<void(const std::string&)> on_failure) {
    // A promise can only be moved; sharing it lets the job be copied, as std::function requires.
    auto compiled = std::make_shared<std::promise<void>>();
    auto state =
        std::make_shared<NetworkGuardState>(std::move(cache_path), compiled->get_future().share());
    // The job owns a reference to the state and so keeps it alive, but it holds only a view of the
    // JSON, whose text must outlive the job.
    compile([state, builtin_bundle_json, on_failure = std::move(on_failure), compiled] {
        auto initial = compile_bundled_state(state->cache_path_, builtin_bundle_json);
        // Must come before set_value, which wakes readers that then dereference current_.
        // on_failure also runs before that, so it must not wait on compiled(), or this thread
        // would wait for itself.
        state->swap_in(initial ? std::move(*initial) : closed_state());
        if (!initial) {
            on_failure(initial.error());
        }
        compiled->set_value();
    });
    return state;
}

std::shared_ptr<const CompiledNetworkGuardState> NetworkGuardState::compiled() const {
    if (first_compilation_.valid()) {
        first_compilation_.wait();
    }
    std::lock_guard lock(current_mutex_);
    return current_;
}

NetworkGuardConfig NetworkGuardState::config() const {
    return compiled()->config;
}

NetworkGuardDecision NetworkGuardState::evaluate_host(std::string_view host) const {
    if (is_canonical_name(host)) {
        return evaluate_with_compiled_state(*compiled(), host);
    }
    // The temporary string and the snapshot last until the call returns, and the decision owns
    // copies of its texts.
    return evaluate_with_compiled_state(*compiled(), host_for_evaluation(host));
}

NetworkGuardProxyRules NetworkGuardState::proxy_rules() const {
    return build_proxy_rules(*compiled());
}

Result<NetworkGuardRefreshResult>
NetworkGuardState::refresh_bundle_from_url(const std::string& url,
                                           std::chrono::milliseconds timeout) {
    platform::http::Client client;
    // Download and cache write happen outside writer_, so a slow server does not hold up
    // replace_config. If either fails, the policy in force stays as it was.
    TARN_TRY(bundle, download_bundle(client, url, timeout));
    TARN_CHECK(persist_bundle(cache_path_, bundle));
    std::lock_guard writing(writer_);
    // The configuration is read under writer_, so a change made during the download is kept.
    TARN_TRY(next, compile_network_guard_state(compiled()->config, std::move(bundle)));
    // Copied out before `next` is moved away.
    NetworkGuardRefreshResult result{next.bundle.metadata, next.config};
    swap_in(std::move(next));
    return result;
}

Result<NetworkGuardRefreshResult> NetworkGuardState::refresh_bundle() {
    return refresh_bundle_from_url(network_guard_bundle_refresh_url(), kBundleDownloadTimeout);
}

Result<NetworkGuardConfig> NetworkGuardState::replace_config(NetworkGuardConfig config) {
    std::lock_guard writing(writer_);
    // Compiles against a copy of the current bundle; on an error the old state remains in force.
    TARN_TRY(next, compile_network_guard_state(std::move(config), compiled()->bundle));
    NetworkGuardConfig applied = next.config;
    swap_in(std::move(next));
    return applied;
}

void NetworkGuardState::set_proxy_rules_refresh(ProxyRulesRefresh refresh) {
    std::lock_guard lock(refresh_mutex_);
    proxy_rules_refresh_ = std::move(refresh);
}

Status NetworkGuardState::refresh_proxy_rules() const {
    ProxyRulesRefresh refresh;
    {
        std::lock_guard lock(refresh_mutex_);
        // Copied under the lock and called outside it, so a slow callback does not block
        // set_proxy_rules_refresh and may even call it.
        refresh = proxy_rules_refresh_;
    }
    // Having no callback registered counts as success.
    if (!refresh) {
        return {};
    }
    return refresh(proxy_rules());
}

void NetworkGuardState::swap_in(CompiledNetworkGuardState compiled) {
    // Allocated before the lock is taken, and declared before it so that it is destroyed after the
    // unlock.
    auto next = std::make_shared<const CompiledNetworkGuardState>(std::move(compiled));
    std::lock_guard lock(current_mutex_);
    current_.swap(next);
    // The old state is freed outside the lock when `next` goes out of scope.
}

} // namespace tarn::policies::network
