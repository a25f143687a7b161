#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The one built-in sentence-embedding model and where its bundle lives.
namespace tarn::semantic::embeddings {

struct EmbeddingModelSpec {
    std::string model_id;
    std::string revision;
    std::string variant;
    std::filesystem::path tokenizer_path;
    std::filesystem::path model_path;
    std::optional<std::string> query_prefix;
    std::optional<std::string> document_prefix;
    std::size_t max_tokens = 512;
    std::size_t dimensions = 384;
    bool mean_pooling = false;
    bool normalize = true;
};

EmbeddingModelSpec default_model_spec();

// ASCII letters and digits kept, every other character "-", then "-" trimmed from both ends.
std::string model_slug(std::string_view text);

// <state>/semantic-search/models
std::filesystem::path models_dir();
// models_dir/<slug>/<revision>/onnx-fp32: the installed bundle.
std::filesystem::path default_model_dir();
// models_dir/<slug>/.staging
std::filesystem::path default_model_staging_parent_dir();

struct SemanticAssetSpec {
    std::string relative_path;
    std::string hub_path;
    std::string sha256;
    std::uint64_t size = 0;
};

// config.json, tokenizer.json, onnx/model.onnx with the pinned revision's sizes and digests.
// A test run may replace the table with the JSON file named by VESKTARN_SEMANTIC_SEARCH_ASSETS
// (an array of {"path", "sha256", "size"}), so a small generated model can stand in.
std::vector<SemanticAssetSpec> asset_specs();
inline constexpr const char* kAssetTableVariable = "VESKTARN_SEMANTIC_SEARCH_ASSETS";

// <hub base>/<model id>/resolve/<revision>/<hub path>
std::string asset_url(std::string_view hub_base, const SemanticAssetSpec& asset);

} // namespace tarn::semantic::embeddings
