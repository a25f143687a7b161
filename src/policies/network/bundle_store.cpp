#include "policies/network/bundle_store.hpp"

#include <system_error>

#include <fmt/format.h>

#include "platform/fs/atomic_write.hpp"
#include "platform/fs/read_file.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"
#include "policies/network/bundle_normalization.hpp"
#include "product/endpoints.hpp"

namespace tarn::policies::network {

namespace {

// Redirects followed by a refresh, as a browser-like client would.
constexpr unsigned kMaxRedirections = 10;

Result<NetworkGuardBundle> read_cached_bundle(const std::filesystem::path& cache_path) {
    auto text = platform::fs::read_file_if_exists(cache_path);
    if (!text || !*text) {
        return fail("no cached bundle");
    }
    TARN_TRY(bundle, read_bundle(**text));
    return normalize_bundle(std::move(bundle));
}

} // namespace

Result<std::filesystem::path> bundle_cache_path(const platform::shell::AppPaths& paths) {
    auto folder = paths.app_data_dir();
    if (!folder) {
        folder = paths.app_config_dir();
    }
    if (!folder) {
        return fail("Failed to resolve app data directory: no home directory is known");
    }
    return *folder / "network_guard" / "bundle.json";
}

Result<NetworkGuardBundle> load_bundled_bundle(std::string_view text) {
    auto bundle = read_bundle(text);
    if (!bundle) {
        return fail(fmt::format("Bundled Zorazir Ovadi rules are invalid: {}", bundle.error()));
    }
    return normalize_bundle(std::move(*bundle));
}

NetworkGuardBundle resolve_initial_bundle(const NetworkGuardBundle& builtin,
                                          const std::filesystem::path& cache_path) {
    auto cached = read_cached_bundle(cache_path);
    return cached ? std::move(*cached) : builtin;
}

Status persist_bundle(const std::filesystem::path& cache_path, const NetworkGuardBundle& bundle) {
    if (cache_path.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(cache_path.parent_path(), error);
        if (error) {
            return fail(
                fmt::format("Failed to create Zorazir Ovadi cache directory: {}", error.message()));
        }
    }
    if (auto written = platform::fs::write_file_atomic(cache_path, write_bundle(bundle));
        !written) {
        return fail(fmt::format("Failed to write Zorazir Ovadi bundle cache: {}", written.error()));
    }
    return {};
}

std::string network_guard_bundle_refresh_url() {
    auto value = product::test_override(product::kNetworkGuardBundle);
    if (value && !platform::text::trim_unicode_whitespace(*value).empty()) {
        return *value;
    }
    return std::string(product::kNetworkGuardBundle.url);
}

Result<NetworkGuardBundle> download_bundle(platform::http::Client& client, const std::string& url,
                                           std::chrono::milliseconds timeout) {
    platform::http::Request request;
    request.url = url;
    request.timeout = timeout;
    request.max_redirections = kMaxRedirections;
    request.max_body_bytes = platform::http::kListingBodyLimit;
    auto response = client.send(request);
    if (!response) {
        return fail(fmt::format("Failed to download Zorazir Ovadi bundle: {}", response.error()));
    }
    if (response->status < 200 || response->status > 299) {
        return fail(
            fmt::format("Failed to download Zorazir Ovadi bundle: HTTP {}", response->status));
    }
    auto bundle = read_bundle(response->body);
    if (!bundle) {
        return fail(
            fmt::format("Downloaded Zorazir Ovadi bundle is invalid JSON: {}", bundle.error()));
    }
    return normalize_bundle(std::move(*bundle));
}

} // namespace tarn::policies::network
