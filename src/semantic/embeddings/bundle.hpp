#pragma once

#include <filesystem>

#include "semantic/embeddings/model_spec.hpp"
#include "semantic/records.hpp"

// Checks of an embedding model bundle on disk and its manifest.
namespace tarn::semantic::embeddings {

// Size first, then the SHA-256 of the whole file.
SemanticResult<void> validate_asset(const std::filesystem::path& bundle,
                                    const SemanticAssetSpec& asset);
// Every asset in table order, then "manifest.json" as a regular file.
SemanticResult<void> validate_bundle_at(const std::filesystem::path& bundle);
// "manifest.json" from the asset table and the built-in spec, two-space indented.
SemanticResult<void> write_manifest(const std::filesystem::path& bundle);

} // namespace tarn::semantic::embeddings
