#pragma once

#include <optional>
#include <string>

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"

// The statements configure_provider runs on `providers` and `provider_custom_models`. The
// `api_key` column is only ever written empty.
namespace tarn::models::providers::store {

// The stored columns that an update or delete starts from; unreadable values are empty or none.
struct StoredProvider {
    std::string name;
    std::string type;
    std::optional<std::string> api_key_column;
    std::optional<std::string> base_url;
};

struct ProviderRecord {
    std::string id;
    std::string name;
    std::string type;
    std::string base_url;
};

using platform::sqlite::Connection;

// Error: "Failed to check existing providers: {}".
Result<bool> provider_exists(Connection& connection, const std::string& id);
// None when there is no such provider. Error: "Failed to load provider: {}".
Result<std::optional<StoredProvider>> load_provider(Connection& connection, const std::string& id);
// A new row stamped with the current time. Error: "Failed to create provider: {}".
Status insert_provider(Connection& connection, const ProviderRecord& record);
// Keeps sort order, hidden flag and metadata. Error: "Failed to update provider: {}".
Status update_provider(Connection& connection, const ProviderRecord& record);
// Error: "Failed to replace provider custom models: {}".
Status delete_custom_models(Connection& connection, const std::string& provider_id);
// Its custom models go with it. Error: "Failed to delete provider: {}".
Status delete_provider(Connection& connection, const std::string& id);

} // namespace tarn::models::providers::store
