/*
 * Describes the built-in embedding model: its identity, its files with sizes and digests, its
 * directories and its download addresses. Directories and addresses are both built from the same
 * id and revision constants, so changing one moves the install location and the download source
 * together. The asset table can be replaced through an environment variable, which leaves the spec
 * and the paths as they are.
 */
#include "semantic/embeddings/model_spec.hpp"

#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "local_ai/paths.hpp"
#include "platform/json/strict_parse.hpp"

namespace tarn::semantic::embeddings {

namespace {

constexpr const char* kModelId = "BAAI/bge-small-en-v1.5";
constexpr const char* kRevision = "5c38ec7c405ec4b44b94cc5a9bb96e735b38267a";
constexpr const char* kVariant = "onnx-fp32";

// Fields are relative path, hub path, digest and size. They belong to kRevision and must change
// with it.
const std::vector<SemanticAssetSpec> kBuiltInAssets{
    {"config.json", "config.json",
     "094f8e891b932f2000c92cfc663bac4c62069f5d8af5b5278c4306aef3084750", 743},
    {"tokenizer.json", "tokenizer.json",
     "d241a60d5e8f04cc1b2b3e9ef7a4921b27bf526d9f6050ab90f9267a1f9e5c66", 711396},
    {"onnx/model.onnx", "onnx/model.onnx",
     "828e1496d7fabb79cfa4dcd84fa38625c0d3d21da474a00f08db0f559940cf35", 133093490},
};

// Unset, empty, unreadable or non-array input gives no table, and asset_specs falls back to the
// built-in one. An empty array is still a table, with no assets.
std::optional<std::vector<SemanticAssetSpec>> assets_from_environment() {
    const char* file = std::getenv(kAssetTableVariable);
    if (file == nullptr || *file == '\0') {
        return std::nullopt;
    }
    std::ifstream stream(file);
    const std::string text((std::istreambuf_iterator<char>(stream)), {});
    auto json = json::parse_bounded(text);
    if (!json || !json->is_array()) {
        return std::nullopt;
    }
    std::vector<SemanticAssetSpec> assets;
    for (const Json& entry : *json) {
        // One path serves as both the local and the hub path. Missing keys become an empty string
        // or 0.
        const std::string path = entry.value("path", "");
        assets.push_back({path, path, entry.value("sha256", ""), entry.value("size", 0ULL)});
    }
    return assets;
}

} // namespace

// "BAAI/bge-small-en-v1.5" becomes "BAAI-bge-small-en-v1-5". Inner runs are not collapsed: "a//b"
// gives "a--b".
std::string model_slug(std::string_view text) {
    std::string slug;
    for (char c : text) {
        const bool kept =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        slug.push_back(kept ? c : '-');
    }
    const auto first = slug.find_first_not_of('-');
    // With nothing but dashes, or no text, there is no first kept character, and substr would
    // throw on npos.
    if (first == std::string::npos) {
        return {};
    }
    return slug.substr(first, slug.find_last_not_of('-') - first + 1);
}

std::filesystem::path models_dir() {
    return local_ai::get_app_state_dir() / "semantic-search" / "models";
}

std::filesystem::path default_model_dir() {
    return models_dir() / model_slug(kModelId) / kRevision / kVariant;
}

std::filesystem::path default_model_staging_parent_dir() {
    return models_dir() / model_slug(kModelId) / ".staging";
}

// The tokenizer and model paths must agree with the relative paths in kBuiltInAssets, which are
// the files a bundle is checked for.
EmbeddingModelSpec default_model_spec() {
    const std::filesystem::path dir = default_model_dir();
    return {.model_id = kModelId,
            .revision = kRevision,
            .variant = kVariant,
            .tokenizer_path = dir / "tokenizer.json",
            .model_path = dir / "onnx" / "model.onnx",
            .query_prefix = "Represent this sentence for searching relevant passages: ",
            .document_prefix = std::nullopt,
            .max_tokens = 512,
            .dimensions = 384,
            .mean_pooling = false,
            .normalize = true};
}

std::vector<SemanticAssetSpec> asset_specs() {
    // Read again on each call, so a change of the variable or its file takes effect at the next
    // one.
    if (auto injected = assets_from_environment()) {
        return std::move(*injected);
    }
    return kBuiltInAssets;
}

std::string asset_url(std::string_view hub_base, const SemanticAssetSpec& asset) {
    std::string_view base = hub_base;
    // Drops every trailing slash, so "hub//" and "hub" give the same address. The id goes in
    // unslugged, with its own slash.
    while (base.ends_with('/')) {
        base.remove_suffix(1);
    }
    return fmt::format("{}/{}/resolve/{}/{}", base, kModelId, kRevision, asset.hub_path);
}

} // namespace tarn::semantic::embeddings
