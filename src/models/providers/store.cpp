/*
 * Reads and writes provider rows, one SQL statement per function. Each function lists its values
 * in an array whose order must match ?1, ?2 and so on, and hands the bound helper the text that
 * begins its error. No transaction is opened here, so a caller that needs several of these changes
 * to hold together has to provide one.
 */
#include "models/providers/store.hpp"

#include <array>

#include "platform/sqlite/row_reader.hpp"
#include "platform/sqlite/values.hpp"
#include "platform/try.hpp"

namespace tarn::models::providers::store {

namespace {

using platform::sqlite::prepare_bound;
using platform::sqlite::run_bound;
using platform::sqlite::step_row;

} // namespace

// Whether a row came back is the answer; a SQLite error stays an error and is not taken for
// "absent".
Result<bool> provider_exists(Connection& connection, const std::string& id) {
    const std::array<Json, 1> values = {Json(id)};
    constexpr std::string_view kFailed = "Failed to check existing providers";
    TARN_TRY(statement, prepare_bound(connection, "SELECT id FROM providers WHERE id = ?1 LIMIT 1",
                                      values, kFailed));
    return step_row(statement, kFailed);
}

Result<std::optional<StoredProvider>> load_provider(Connection& connection, const std::string& id) {
    const std::array<Json, 1> values = {Json(id)};
    constexpr std::string_view kFailed = "Failed to load provider";
    TARN_TRY(statement,
             prepare_bound(connection,
                           "SELECT id, name, type, api_key, base_url FROM providers WHERE id = ?1 "
                           "LIMIT 1",
                           values, kFailed));
    TARN_TRY(found, step_row(statement, kFailed));
    // Columns may be read only after a step has found a row.
    if (!found) {
        return std::optional<StoredProvider>{};
    }
    const platform::sqlite::RowReader row(statement);
    // A missing name or type becomes empty text, while the key and base URL stay none, so NULL can
    // still be told from an empty value.
    return std::optional(StoredProvider{
        .name = row.text("name").value_or(""),
        .type = row.text("type").value_or(""),
        .api_key_column = row.text("api_key"),
        .base_url = row.text("base_url"),
    });
}

// The time is UTC text with milliseconds in fixed-width fields, so sorting the text sorts by time.
Status insert_provider(Connection& connection, const ProviderRecord& record) {
    const std::array<Json, 5> values = {Json(record.id), Json(record.name), Json(record.type),
                                        Json(""), Json(record.base_url)};
    return run_bound(connection,
                     "INSERT INTO providers (id, name, type, api_key, base_url, created_at) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))",
                     values, "Failed to create provider");
}

// ?4 empties the key column, so a key still held there must be read with load_provider before this
// runs. An id that matches no row changes nothing and still counts as success.
Status update_provider(Connection& connection, const ProviderRecord& record) {
    const std::array<Json, 5> values = {Json(record.id), Json(record.name), Json(record.type),
                                        Json(""), Json(record.base_url)};
    return run_bound(
        connection,
        "UPDATE providers SET name = ?2, type = ?3, api_key = ?4, base_url = ?5 WHERE id = ?1",
        values, "Failed to update provider");
}

// Having no rows to delete is a success too.
Status delete_custom_models(Connection& connection, const std::string& provider_id) {
    const std::array<Json, 1> values = {Json(provider_id)};
    return run_bound(connection, "DELETE FROM provider_custom_models WHERE provider_id = ?1",
                     values, "Failed to replace provider custom models");
}

Status delete_provider(Connection& connection, const std::string& id) {
    const std::array<Json, 1> values = {Json(id)};
    return run_bound(connection, "DELETE FROM providers WHERE id = ?1", values,
                     "Failed to delete provider");
}

} // namespace tarn::models::providers::store
