#pragma once

#include <filesystem>
#include <memory>

#include "embedding_model.hpp"
#include "platform/json/json.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace tarn::testing {

// The small generated embedding model installed as the Semantic Search bundle: HOME points at a
// fresh folder, the model's files lie in the default model folder with a manifest, and the
// asset table names their sizes and digests (VESKTARN_SEMANTIC_SEARCH_ASSETS). The cached
// embedding runtime is dropped on the way in and out.
class InstalledEmbeddingModel {
public:
    explicit InstalledEmbeddingModel(EmbeddingModelShape shape = {});
    ~InstalledEmbeddingModel();

    InstalledEmbeddingModel(const InstalledEmbeddingModel&) = delete;
    InstalledEmbeddingModel& operator=(const InstalledEmbeddingModel&) = delete;

    const std::filesystem::path& home() const { return home_.path(); }
    std::filesystem::path bundle_dir() const;
    std::filesystem::path model_file() const { return bundle_dir() / "onnx" / "model.onnx"; }
    // [{"path", "sha256", "size"}] of the three files.
    const Json& asset_table() const { return asset_table_; }

    // Writes the model's files into `folder` (not installing them) and answers their table.
    static Json write_files(const std::filesystem::path& folder, EmbeddingModelShape shape);

private:
    TempDir home_;
    std::unique_ptr<ScopedEnv> home_variable_;
    std::unique_ptr<ScopedEnv> asset_variable_;
    Json asset_table_;
};

} // namespace tarn::testing
