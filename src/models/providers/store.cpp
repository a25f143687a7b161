#include "models/providers/store.hpp"

#include <array>

#include <fmt/format.h>

#include "models/providers/sql.hpp"

namespace tarn::models::providers::store {

namespace {

Status run_or_fail(Connection& connection, std::string_view sql, std::span<const Json> values,
                   std::string_view failure) {
    if (auto done = sql::run(connection, sql, values); !done) {
        return fail(fmt::format("{}: {}", failure, done.error()));
    }
    return {};
}

} // namespace

Result<bool> provider_exists(Connection& connection, const std::string& id) {
    const std::array<Json, 1> values = {Json(id)};
    auto statement =
        sql::prepare(connection, "SELECT id FROM providers WHERE id = ?1 LIMIT 1", values);
    if (!statement) {
        return fail(fmt::format("Failed to check existing providers: {}", statement.error()));
    }
    auto found = statement->step();
    if (!found) {
        return fail(fmt::format("Failed to check existing providers: {}", found.error()));
    }
    return *found;
}

Result<std::optional<StoredProvider>> load_provider(Connection& connection, const std::string& id) {
    const std::array<Json, 1> values = {Json(id)};
    auto statement = sql::prepare(
        connection, "SELECT id, name, type, api_key, base_url FROM providers WHERE id = ?1 LIMIT 1",
        values);
    if (!statement) {
        return fail(fmt::format("Failed to load provider: {}", statement.error()));
    }
    auto found = statement->step();
    if (!found) {
        return fail(fmt::format("Failed to load provider: {}", found.error()));
    }
    if (!*found) {
        return std::optional<StoredProvider>{};
    }
    const sql::RowReader row(*statement);
    return std::optional(StoredProvider{
        .name = row.text("name").value_or(""),
        .type = row.text("type").value_or(""),
        .api_key_column = row.text("api_key"),
        .base_url = row.text("base_url"),
    });
}

Status insert_provider(Connection& connection, const ProviderRecord& record) {
    const std::array<Json, 5> values = {Json(record.id), Json(record.name), Json(record.type),
                                        Json(""), Json(record.base_url)};
    return run_or_fail(connection,
                       "INSERT INTO providers (id, name, type, api_key, base_url, created_at) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))",
                       values, "Failed to create provider");
}

Status update_provider(Connection& connection, const ProviderRecord& record) {
    const std::array<Json, 5> values = {Json(record.id), Json(record.name), Json(record.type),
                                        Json(""), Json(record.base_url)};
    return run_or_fail(
        connection,
        "UPDATE providers SET name = ?2, type = ?3, api_key = ?4, base_url = ?5 WHERE id = ?1",
        values, "Failed to update provider");
}

Status delete_custom_models(Connection& connection, const std::string& provider_id) {
    const std::array<Json, 1> values = {Json(provider_id)};
    return run_or_fail(connection, "DELETE FROM provider_custom_models WHERE provider_id = ?1",
                       values, "Failed to replace provider custom models");
}

Status delete_provider(Connection& connection, const std::string& id) {
    const std::array<Json, 1> values = {Json(id)};
    return run_or_fail(connection, "DELETE FROM providers WHERE id = ?1", values,
                       "Failed to delete provider");
}

} // namespace tarn::models::providers::store
