#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "models/providers/provider_management.hpp"
#include "database/sessions/app_dirs.hpp"
#include "support/command_harness.hpp"
#include "support/secret_service.hpp"

namespace tarn::models::providers::testing {

using Row = std::vector<std::string>;

// A prepared application database in temporary folders, the private Secret Service, and the
// provider operations run on a small runtime with their events recorded.
class ProviderTest : public tarn::testing::SecretServiceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    ProviderContext context();
    Result<Json> configure(const Json& input);
    Result<std::vector<Json>> list(std::optional<std::string> provider_id = std::nullopt);

    // Every row of a query, each value as text ("NULL" for NULL), on a connection of the test's.
    std::vector<Row> query(std::string_view sql);
    void exec(std::string_view sql);
    std::int64_t count(std::string_view table);

    // The provider's keychain entry, read and written directly under its service and account.
    std::optional<std::string> stored_key(const std::string& provider_id);
    void store_key(const std::string& provider_id, const std::string& key);

    // The database file and its write-ahead log, as bytes.
    std::string database_bytes();

    const std::filesystem::path& database() const { return database_; }
    const tarn::testing::CommandHarness& harness() const { return *harness_; }

    std::vector<Json> events_;

private:
    std::optional<database::sessions::AppDirs> dirs_;
    std::optional<tarn::testing::CommandHarness> harness_;
    std::filesystem::path database_;
};

} // namespace tarn::models::providers::testing
