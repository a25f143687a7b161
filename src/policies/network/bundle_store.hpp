#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/http/client.hpp"
#include "platform/result.hpp"
#include "platform/shell/paths.hpp"
#include "policies/network/bundle.hpp"

// Where the downloaded bundle is cached, how it is written and read back, and where a refresh
// downloads it from.
namespace tarn::policies::network {

inline constexpr std::chrono::milliseconds kBundleDownloadTimeout{20'000};

// network_guard/bundle.json in the app data folder (the config folder when there is none).
// Error: "Failed to resolve app data directory: {}".
Result<std::filesystem::path> bundle_cache_path(const platform::shell::AppPaths& paths);

// The built-in text read and normalised. Errors: "Bundled Zorazir Ovadi rules are invalid: {}",
// the normalisation's.
Result<NetworkGuardBundle> load_bundled_bundle(std::string_view text);

// A valid cache wins over the built-in bundle, whatever their dates; anything wrong with the cache
// is dropped without a word.
NetworkGuardBundle resolve_initial_bundle(const NetworkGuardBundle& builtin,
                                          const std::filesystem::path& cache_path);

// Replaced atomically: a reader sees the old or the new document, never a torn one.
// Errors: "Failed to create Zorazir Ovadi cache directory: {}",
// "Failed to write Zorazir Ovadi bundle cache: {}".
Status persist_bundle(const std::filesystem::path& cache_path, const NetworkGuardBundle& bundle);

// VESKTARN_NETWORK_GUARD_BUNDLE_URL unless it is blank, else the maker's address.
std::string network_guard_bundle_refresh_url();

// GET within `timeout`, then read and normalised. Errors:
// "Failed to download Zorazir Ovadi bundle: {}", "Failed to download Zorazir Ovadi bundle: HTTP
// {}", "Downloaded Zorazir Ovadi bundle is invalid JSON: {}", the normalisation's.
Result<NetworkGuardBundle> download_bundle(platform::http::Client& client, const std::string& url,
                                           std::chrono::milliseconds timeout);

} // namespace tarn::policies::network
