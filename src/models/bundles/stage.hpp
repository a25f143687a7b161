#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "models/bundles/asset_spec.hpp"
#include "platform/http/client.hpp"
#include "platform/result.hpp"

// Fetches a bundle's files into a fresh staging folder, each streamed through its digest and kept
// only when its size and digest match. Blocking: callers run it on the blocking pool.
namespace tarn::models::bundles {

struct BundleCallbacks {
    // (stage key "download", message, fraction of the caller's 0..1 scale)
    std::function<void(std::string_view, std::string, double)> progress;
    // True once the user asked to stop.
    std::function<bool()> cancel_requested;
};

struct StageModelBundleOptions {
    std::filesystem::path staging_root;
    std::string staged_dir_name;
    std::vector<ModelBundleAssetSpec> assets;
    std::string progress_text;
    std::string cancel_text;
    std::chrono::milliseconds connect_timeout{30'000};
    // The longest wait for the next piece of a body.
    std::chrono::seconds read_timeout{90};
    // The share of the caller's progress scale given to downloading.
    double download_span = 1.0;
};

struct StagedModelBundle {
    std::filesystem::path staged_dir;
    std::filesystem::path staging_root;
    std::vector<ModelBundleAssetRecord> records; // in asset order
};

// Where one asset's bytes go and how its progress is counted.
struct AssetDownload {
    std::string url{};
    std::filesystem::path destination{};
    std::string label{}; // names the asset in messages
    ExpectedDigest expected{};
    std::uint64_t expected_size = 0;
    std::string progress_text{};
    std::string cancel_text{};
    std::uint64_t done_before = 0; // bytes of earlier assets
    std::uint64_t total = 1;
    double download_span = 1.0;
};

// A fresh name for a staging folder: "{tag}-" and 32 lower-case hexadecimal digits.
std::string fresh_staged_dir_name(std::string_view tag);

Result<StagedModelBundle> stage_model_bundle(const StageModelBundleOptions& options,
                                             const BundleCallbacks& callbacks);

// `limits` carries the client's time limits.
Result<ModelBundleAssetRecord>
download_asset(platform::http::Client& client, const platform::http::Request& limits,
               const std::filesystem::path& staged_dir, const ModelBundleAssetSpec& spec,
               const AssetDownload& counting, const BundleCallbacks& callbacks);

Status download_to_path(platform::http::Client& client, const platform::http::Request& limits,
                        const AssetDownload& download, const BundleCallbacks& callbacks);

} // namespace tarn::models::bundles
