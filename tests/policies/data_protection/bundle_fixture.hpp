#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "policies/data_protection/manifest.hpp"
#include "support/privacy_model.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::policies::data_protection {

inline const std::vector<std::string> kAssetPaths{
    "config.json",           "tokenizer.json",
    "tokenizer_config.json", "viterbi_calibration.json",
    "onnx/model_q4f16.onnx", "onnx/model_q4f16.onnx_data"};

// A temporary home, so the service root lies inside it, and an empty runtime cache before and
// after each test.
class DataProtectionTest : public ::testing::Test {
protected:
    DataProtectionTest();
    ~DataProtectionTest() override;

    // The test model's six files, as an install leaves them: in the bundle directory with a
    // manifest of their digests and sizes.
    void install_test_bundle(testing::PrivacyModelShape shape = {});
    // The manifest entries of the six files in `dir`, computed from the files.
    static std::vector<AssetManifestEntry> entries_of(const std::filesystem::path& dir);
    // Replaces the asset table with these rows for the rest of the test.
    void pin_assets(const std::vector<AssetManifestEntry>& rows);

    testing::TempDir home_{"tarn-data-protection"};
    std::optional<testing::ScopedEnv> env_;
    std::optional<testing::ScopedEnv> table_;
};

} // namespace tarn::policies::data_protection
