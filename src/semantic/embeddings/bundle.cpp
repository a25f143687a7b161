/*
 * Checks a model bundle against the asset table and writes the manifest that completes it.
 * validate_bundle_at runs validate_asset over the table and then looks for the manifest, so assets
 * and manifest must both be in place before a bundle passes. Error codes separate the cases:
 * NotInstalled for something absent, ModelLoadFailed for a file that is there but unreadable or
 * different.
 */
#include "semantic/embeddings/bundle.hpp"

#include <system_error>

#include <fmt/format.h>

#include "platform/crypto/sha256.hpp"
#include "platform/fs/atomic_write.hpp"
#include "platform/fs/read_file.hpp"

namespace tarn::semantic::embeddings {

namespace {

using Code = SemanticSearchErrorCode;

} // namespace

SemanticResult<void> validate_asset(const std::filesystem::path& bundle,
                                    const SemanticAssetSpec& asset) {
    const std::filesystem::path path = bundle / asset.relative_path;
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // A missing file may be reported with or without an error code, so both are tested; the second
    // case borrows the standard "no such file" text. Other status errors also count as not
    // installed.
    if (error || !std::filesystem::exists(status)) {
        const std::string reason =
            error ? error.message()
                  : std::make_error_code(std::errc::no_such_file_or_directory).message();
        return semantic_fail(Code::NotInstalled, fmt::format("Semantic Search is missing {}: {}",
                                                             asset.relative_path, reason));
    }
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        return semantic_fail(Code::ModelLoadFailed,
                             fmt::format("Could not read {}: {}", path.string(), error.message()));
    }
    // The cheap comparison comes first, so a truncated file is refused without reading and hashing
    // it; the built-in model alone has 133093490 bytes.
    if (size != asset.size) {
        return semantic_fail(Code::ModelLoadFailed,
                             fmt::format("Semantic Search asset {} has size {}, expected {}.",
                                         asset.relative_path, size, asset.size));
    }
    auto bytes = platform::fs::read_file(path);
    if (!bytes) {
        return semantic_fail(Code::ModelLoadFailed,
                             fmt::format("Could not read {}: {}", path.string(), bytes.error()));
    }
    // Compared as text, so the table's digests must use the same letter case as sha256_hex.
    if (platform::crypto::sha256_hex(*bytes) != asset.sha256) {
        return semantic_fail(
            Code::ModelLoadFailed,
            fmt::format("Semantic Search asset {} failed validation.", asset.relative_path));
    }
    return {};
}

// Stops at the first asset that fails and returns its error.
SemanticResult<void> validate_bundle_at(const std::filesystem::path& bundle) {
    for (const SemanticAssetSpec& asset : asset_specs()) {
        if (auto valid = validate_asset(bundle, asset); !valid) {
            return valid;
        }
    }
    std::error_code error;
    // Only the presence of the manifest is checked, not its content. The error code keeps the call
    // from throwing and is not looked at: a failed query also reads as incomplete.
    if (!std::filesystem::is_regular_file(bundle / "manifest.json", error)) {
        return semantic_fail(Code::NotInstalled, "Semantic Search setup is incomplete.");
    }
    return {};
}

SemanticResult<void> write_manifest(const std::filesystem::path& bundle) {
    // The model fields come from the built-in spec even when the asset table has been replaced
    // through the environment.
    const EmbeddingModelSpec spec = default_model_spec();
    Json assets = Json::array();
    for (const SemanticAssetSpec& asset : asset_specs()) {
        assets.push_back(
            {{"path", asset.relative_path}, {"sha256", asset.sha256}, {"size", asset.size}});
    }
    const Json manifest{{"assets", std::move(assets)}, {"dimensions", spec.dimensions},
                        {"modelId", spec.model_id},    {"revision", spec.revision},
                        {"runtime", "onnx"},           {"variant", spec.variant}};
    if (auto written = platform::fs::write_file_atomic(bundle / "manifest.json", manifest.dump(2));
        !written) {
        return semantic_fail(
            Code::ModelLoadFailed,
            fmt::format("Could not write Semantic Search manifest: {}", written.error()));
    }
    return {};
}

} // namespace tarn::semantic::embeddings
