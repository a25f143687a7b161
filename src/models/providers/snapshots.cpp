/*
 * Builds the JSON view of the stored providers, in which the API key appears as a masked preview.
 * list_provider_snapshots loads the rows in one blocking job, then takes the providers in turn,
 * resolving each key and joining in the custom models grouped under its id. Reading can also
 * write: a key still in the database column is moved to the keychain on the way. The first failure
 * ends the listing, and no partial list is returned.
 */
#include "models/providers/snapshots.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

#include <fmt/format.h>

#include "models/providers/api_keys.hpp"
#include "platform/json/strict_parse.hpp"
#include "platform/log/logger.hpp"
#include "platform/sqlite/values.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::models::providers::snapshots {

namespace {

namespace asio = boost::asio;
using platform::sqlite::Connection;
using platform::sqlite::for_each_row;
using platform::sqlite::RowReader;
using platform::text::trim_unicode_whitespace;

constexpr const char* kLogTarget = "vesk_tarn_lib::provider_management";

// The counts are subqueries so that a provider without conversations or bots still appears, with
// 0. Joining both tables instead would multiply them: 3 conversations and 2 bots would make 6
// rows.
constexpr const char* kAllProvidersSql = R"(
    SELECT
      p.*,
      (SELECT COUNT(*) FROM conversations WHERE provider_id = p.id) AS conversation_count,
      (SELECT COUNT(*) FROM bots WHERE provider_id = p.id) AS bot_count
    FROM providers p
    ORDER BY p.created_at ASC)";
// Has to yield the same columns as kAllProvidersSql, because read_provider_row reads the rows of
// both by name.
constexpr const char* kOneProviderSql = R"(
    SELECT
      p.*,
      (SELECT COUNT(*) FROM conversations WHERE provider_id = p.id) AS conversation_count,
      (SELECT COUNT(*) FROM bots WHERE provider_id = p.id) AS bot_count
    FROM providers p
    WHERE p.id = ?1
    ORDER BY p.created_at ASC)";
// The order by created_at carries over into each provider's list, as the rows are appended in the
// order they arrive.
constexpr const char* kAllCustomModelsSql =
    "SELECT * FROM provider_custom_models ORDER BY created_at ASC";
constexpr const char* kOneProviderCustomModelsSql =
    "SELECT * FROM provider_custom_models WHERE provider_id = ?1 ORDER BY created_at ASC";

using CustomModelGroups = std::unordered_map<std::string, Json>;

// The connection is kept beside the rows because clearing a moved key's column needs it after
// loading is done.
struct Listing {
    Connection connection;
    std::vector<ProviderRow> providers;
    CustomModelGroups custom_models;
};

// A NULL base_url or api_key stays absent, so it can be told from empty text; the other columns
// fall back to "" or 0.
ProviderRow read_provider_row(const RowReader& row) {
    return ProviderRow{
        .id = row.text("id").value_or(""),
        .name = row.text("name").value_or(""),
        .type = row.text("type").value_or(""),
        .base_url = row.text("base_url"),
        .created_at = row.text("created_at").value_or(""),
        .conversation_count = row.integer("conversation_count").value_or(0),
        .bot_count = row.integer("bot_count").value_or(0),
        .api_key_column = row.text("api_key"),
    };
}

// Broken JSON in either column is an error rather than null, and it ends load_custom_models too,
// so one such row fails the listing it belongs to.
Result<Json> custom_model_snapshot(const RowReader& row) {
    TARN_TRY(capabilities, parse_json_column(row.text("capabilities_json"), "capabilities_json"));
    TARN_TRY(metadata, parse_json_column(row.text("metadata_json"), "metadata_json"));
    const auto display_name = row.text("display_name");
    Json snapshot = Json::object();
    snapshot["capabilities"] = std::move(capabilities);
    snapshot["created_at"] = row.text("created_at").value_or("");
    snapshot["display_name"] = display_name ? Json(*display_name) : Json(nullptr);
    snapshot["id"] = row.text("id").value_or("");
    snapshot["metadata"] = std::move(metadata);
    snapshot["model_id"] = row.text("model_id").value_or("");
    snapshot["updated_at"] = row.text("updated_at").value_or("");
    return snapshot;
}

// The value binding the one provider's id, or none for every provider.
std::vector<Json> provider_filter(const std::optional<std::string>& provider_id) {
    return provider_id ? std::vector{Json(*provider_id)} : std::vector<Json>{};
}

Result<std::vector<ProviderRow>> load_providers(Connection& connection,
                                                const std::optional<std::string>& provider_id) {
    std::vector<ProviderRow> rows;
    // The query and its bound values are chosen by the same condition: the one-provider query has
    // ?1 and gets one value, the other has no placeholder and gets none.
    TARN_CHECK(for_each_row(connection, provider_id ? kOneProviderSql : kAllProvidersSql,
                            provider_filter(provider_id), "Failed to load providers",
                            [&](const RowReader& row) -> Status {
                                rows.push_back(read_provider_row(row));
                                return {};
                            }));
    return rows;
}

Result<CustomModelGroups> load_custom_models(Connection& connection,
                                             const std::optional<std::string>& provider_id) {
    CustomModelGroups groups;
    TARN_CHECK(for_each_row(
        connection, provider_id ? kOneProviderCustomModelsSql : kAllCustomModelsSql,
        provider_filter(provider_id), "Failed to load provider custom models",
        [&](const RowReader& row) -> Status {
            TARN_TRY(snapshot, custom_model_snapshot(row));
            // Adds the array at a provider's first model and finds the same one for later models.
            auto [group, added] =
                groups.try_emplace(row.text("provider_id").value_or(""), Json::array());
            group->second.push_back(std::move(snapshot));
            return {};
        }));
    return groups;
}

// Fills `listing` (run on the blocking pool, whose answers must be default-constructible).
Status load_listing(const ProviderContext& context, const std::optional<std::string>& provider_id,
                    std::optional<Listing>& listing) {
    TARN_TRY(connection, open_app_db(context));
    TARN_TRY(providers, load_providers(connection, provider_id));
    TARN_TRY(custom_models, load_custom_models(connection, provider_id));
    // Reached only when the connection and both loads succeeded, so a filled listing is complete.
    listing.emplace(std::move(connection), std::move(providers), std::move(custom_models));
    return {};
}

// Writes empty text rather than NULL; resolve_api_key takes either as no key left to move.
Status clear_api_key_column(Connection& connection, const std::string& provider_id) {
    const std::array<Json, 1> values = {Json(provider_id)};
    if (auto cleared = platform::sqlite::run_bound(
            connection, "UPDATE providers SET api_key = '' WHERE id = ?1", values);
        !cleared) {
        return fail(fmt::format("Failed to clear the moved provider API key: {}", cleared.error()));
    }
    return {};
}

// The provider's key: one still in the `api_key` column is moved into the keychain first.
asio::awaitable<Result<std::string>>
resolve_api_key(const ProviderContext& context, Connection& connection, const ProviderRow& row) {
    const std::string legacy(trim_unicode_whitespace(row.api_key_column.value_or("")));
    if (trim_unicode_whitespace(row.id).empty()) {
        co_return legacy; // no keychain entry can be named after a blank id
    }
    std::string provider_id = row.id;
    // With nothing in the column the keychain entry decides. A missing entry gives an empty key,
    // which the snapshot shows as has_api_key false.
    if (legacy.empty()) {
        TARN_CO_TRY(stored,
                    co_await read_provider_api_key(context.runtime, std::move(provider_id)));
        co_return stored.value_or("");
    }
    // The keychain write must succeed before the column is cleared; in the other order, a failure
    // between the two steps would lose the key. When the clearing fails, the column still holds
    // the key and the next listing tries the move again.
    std::string key = legacy;
    TARN_CO_CHECK(
        co_await write_provider_api_key(context.runtime, std::move(provider_id), std::move(key)));
    TARN_CO_CHECK(co_await context.runtime.run_blocking(
        [&connection, &row] { return clear_api_key_column(connection, row.id); }));
    TARN_LOG_INFO(kLogTarget, "[providers] moved the API key of provider {} into the keychain",
                  row.id);
    co_return legacy;
}

} // namespace

// Gives the first and last four characters when there are more than eight: "abcdefghi" becomes
// "abcd****fghi", while the eight of "abcdefgh" become "abcd****". A blank key has no preview.
std::optional<std::string> mask_api_key(std::string_view key) {
    const auto trimmed = trim_unicode_whitespace(key);
    std::vector<std::string_view> chars;
    // Splits by UTF-8 character rather than by byte, so that neither end of the preview cuts a
    // multi-byte character in two. The pieces are views into `key`, not copies.
    for (std::string_view rest = trimmed; !rest.empty();) {
        const auto length = platform::text::next_utf8_char(rest).length;
        chars.push_back(rest.substr(0, length));
        rest.remove_prefix(length);
    }
    if (chars.empty()) {
        return std::nullopt;
    }
    const auto join = [&](std::size_t from, std::size_t to) {
        std::string out;
        for (std::size_t i = from; i < to; ++i) {
            out += chars[i];
        }
        return out;
    };
    if (chars.size() > 8) {
        return join(0, 4) + "****" + join(chars.size() - 4, chars.size());
    }
    return join(0, std::min<std::size_t>(4, chars.size())) + "****";
}

// NULL and blank text both read as JSON null. The column name serves only to tell in the error
// message which value failed.
Result<Json> parse_json_column(const std::optional<std::string>& text, std::string_view column) {
    if (!text || trim_unicode_whitespace(*text).empty()) {
        return Json(nullptr);
    }
    auto parsed = json::parse_bounded(*text);
    if (!parsed) {
        return fail(fmt::format("Failed to parse {} JSON: {}", column, parsed.error().message));
    }
    return std::move(*parsed);
}

// has_api_key is taken from the preview, so the two fields cannot disagree: both say there is a
// key exactly when the trimmed key is not empty. The full key is not put into the snapshot.
Json provider_snapshot(const ProviderRow& row, std::string_view api_key, Json custom_models) {
    const auto preview = mask_api_key(api_key);
    Json snapshot = Json::object();
    snapshot["api_key_preview"] = preview ? Json(*preview) : Json(nullptr);
    snapshot["base_url"] = row.base_url ? Json(*row.base_url) : Json(nullptr);
    snapshot["bot_count"] = row.bot_count;
    snapshot["conversation_count"] = row.conversation_count;
    snapshot["created_at"] = row.created_at;
    snapshot["custom_models"] = std::move(custom_models);
    snapshot["has_api_key"] = preview.has_value();
    snapshot["id"] = row.id;
    snapshot["name"] = row.name;
    snapshot["type"] = row.type;
    return snapshot;
}

asio::awaitable<Result<std::vector<Json>>>
list_provider_snapshots(const ProviderContext& context, std::optional<std::string> provider_id) {
    std::optional<Listing> listing;
    // The job works on this frame's variables by reference, which stay alive while the coroutine
    // waits for it.
    TARN_CO_CHECK(co_await context.runtime.run_blocking([&context, &provider_id, &listing] {
        return load_listing(context, provider_id, listing);
    }));
    std::vector<Json> snapshots;
    // The keys are resolved one after another, so the shared connection serves one provider at a
    // time, and the snapshots keep the order of the query.
    for (const auto& row : listing->providers) {
        TARN_CO_TRY(key, co_await resolve_api_key(context, listing->connection, row));
        Json custom_models = Json::array();
        // Taking the group out of the map lets its array be moved instead of copied. A provider
        // without custom models keeps the empty array, so the field is a list and not null.
        if (auto group = listing->custom_models.extract(row.id)) {
            custom_models = std::move(group.mapped());
        }
        snapshots.push_back(provider_snapshot(row, key, std::move(custom_models)));
    }
    co_return snapshots;
}

} // namespace tarn::models::providers::snapshots
