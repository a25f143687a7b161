/*
 * Gives each test a home directory of its own and an emptied runtime cache, and builds the bundle
 * states that tests start from. Installing writes the model files first and then a manifest
 * computed from them; pinning writes a table of digests and sizes to a file and points an
 * environment variable at it.
 */
#include "bundle_fixture.hpp"

#include <fstream>

#include "models/bundles/verify.hpp"
#include "policies/data_protection/layout.hpp"
#include "policies/data_protection/redaction.hpp"

namespace tarn::policies::data_protection {

DataProtectionTest::DataProtectionTest() {
    env_.emplace(testing::ScopedEnv::Changes{{"HOME", home_.path().string()},
                                             {kAssetTableVariable, std::nullopt}});
    // Comes after the change of HOME, so the test starts with nothing cached under the earlier
    // environment.
    clear_runtime_cache();
}

DataProtectionTest::~DataProtectionTest() {
    // The body runs before the members are destroyed, so the cache is emptied while the temporary
    // home still exists.
    clear_runtime_cache();
}

void DataProtectionTest::install_test_bundle(testing::PrivacyModelShape shape) {
    testing::write_privacy_model(bundle_dir(), shape);
    // A failed ASSERT leaves only this helper; the calling test runs on, marked as failed.
    ASSERT_TRUE(write_manifest(bundle_dir(), entries_of(bundle_dir())).has_value());
}

std::vector<AssetManifestEntry> DataProtectionTest::entries_of(const std::filesystem::path& dir) {
    std::vector<AssetManifestEntry> entries;
    for (const std::string& path : kAssetPaths) {
        auto digest = models::bundles::sha256_file(dir / path);
        EXPECT_TRUE(digest.has_value()) << path;
        // If hashing fails the entry gets an empty digest, after the failure is recorded.
        // file_size throws for a missing file.
        entries.push_back({path, digest.value_or(""), std::filesystem::file_size(dir / path)});
    }
    return entries;
}

void DataProtectionTest::pin_assets(const std::vector<AssetManifestEntry>& rows) {
    Json table = Json::array();
    for (const auto& row : rows) {
        table.push_back({{"path", row.relative_path}, {"sha256", row.sha256}, {"size", row.bytes}});
    }
    const auto file = home_.path() / "assets.json";
    std::ofstream(file) << table.dump();
    // The file is complete by now, as the temporary stream above has closed. A second call
    // replaces the first table.
    table_.emplace(testing::ScopedEnv::Changes{{kAssetTableVariable, file.string()}});
}

} // namespace tarn::policies::data_protection
