/*
 * Installs a generated embedding model in a temporary home and points the embedding code at it for
 * the object's life. The constructor works in a fixed order: switch HOME, write the model files,
 * publish a table of their hashes and sizes, then write the manifest. The runtime cache is cleared
 * at both ends, so no runtime cached for one home is carried into another.
 */
#include "installed_embedding_model.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/crypto/sha256.hpp"
#include "platform/fs/read_file.hpp"
#include "semantic/embeddings/bundle.hpp"
#include "semantic/embeddings/runtime.hpp"

namespace tarn::testing {

namespace {

using semantic::embeddings::default_model_dir;

} // namespace

Json InstalledEmbeddingModel::write_files(const std::filesystem::path& folder,
                                          EmbeddingModelShape shape) {
    write_embedding_model(folder, shape);
    Json table = Json::array();
    for (const char* path : {"config.json", "tokenizer.json", "onnx/model.onnx"}) {
        const auto bytes = platform::fs::read_file(folder / path);
        // An unreadable file fails the test but not the loop; its row then has size 0 and the hash
        // of no bytes.
        EXPECT_TRUE(bytes.has_value()) << path;
        table.push_back({{"path", path},
                         {"sha256", platform::crypto::sha256_hex(bytes.value_or(""))},
                         {"size", bytes.value_or("").size()}});
    }
    return table;
}

InstalledEmbeddingModel::InstalledEmbeddingModel(EmbeddingModelShape shape)
    : home_("tarn-semantic-home") {
    // Comes before the first bundle_dir() call, so that a folder derived from HOME falls inside
    // the temporary one.
    home_variable_ =
        std::make_unique<ScopedEnv>(ScopedEnv::Changes{{"HOME", home_.path().string()}});
    asset_table_ = write_files(bundle_dir(), shape);
    const auto table_file = home_.path() / "semantic-assets.json";
    // The unnamed stream closes at the end of this statement, so the table is complete before the
    // variable names it.
    std::ofstream(table_file) << asset_table_.dump();
    asset_variable_ = std::make_unique<ScopedEnv>(
        ScopedEnv::Changes{{semantic::embeddings::kAssetTableVariable, table_file.string()}});
    const auto manifest = semantic::embeddings::write_manifest(bundle_dir());
    EXPECT_TRUE(manifest.has_value()) << manifest.error().message;
    semantic::embeddings::clear_runtime_cache();
}

InstalledEmbeddingModel::~InstalledEmbeddingModel() {
    semantic::embeddings::clear_runtime_cache();
}

std::filesystem::path InstalledEmbeddingModel::bundle_dir() const {
    return default_model_dir();
}

} // namespace tarn::testing
