#include "bundle_fixture.hpp"

#include <fstream>

#include "policies/data_protection/layout.hpp"
#include "policies/data_protection/redaction.hpp"

namespace tarn::policies::data_protection {

DataProtectionTest::DataProtectionTest() {
    env_.emplace(testing::ScopedEnv::Changes{{"HOME", home_.path().string()},
                                             {kAssetTableVariable, std::nullopt}});
    clear_runtime_cache();
}

DataProtectionTest::~DataProtectionTest() {
    clear_runtime_cache();
}

void DataProtectionTest::install_test_bundle(testing::PrivacyModelShape shape) {
    testing::install_privacy_model(bundle_dir(), shape);
}

void DataProtectionTest::pin_assets(const std::vector<AssetManifestEntry>& rows) {
    Json table = Json::array();
    for (const auto& row : rows) {
        table.push_back({{"path", row.relative_path}, {"sha256", row.sha256}, {"size", row.bytes}});
    }
    const auto file = home_.path() / "assets.json";
    std::ofstream(file) << table.dump();
    table_.emplace(testing::ScopedEnv::Changes{{kAssetTableVariable, file.string()}});
}

} // namespace tarn::policies::data_protection
