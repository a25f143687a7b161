/*
 * Carries out create, update and delete for one model provider, whose data lies in two stores that
 * share no transaction: the SQLite rows and the API key's keychain entry. configure_provider
 * cleans the custom models, opens a connection and passes both on to the method for the action.
 * Create and update check their input, stage the rows in an open transaction, change the key entry
 * and commit last, so a failed commit can be answered by putting the entry back. The change event
 * follows a successful database write, and the answer of create and update is read anew through
 * the snapshot listing.
 */
#include <fmt/format.h>

#include "models/providers/api_keys.hpp"
#include "models/providers/arguments.hpp"
#include "models/providers/custom_models.hpp"
#include "models/providers/defaults.hpp"
#include "models/providers/generated_ids.hpp"
#include "models/providers/provider_management.hpp"
#include "models/providers/snapshots.hpp"
#include "models/providers/store.hpp"
#include "platform/sqlite/transaction.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::models::providers {

namespace {

namespace asio = boost::asio;
using custom_models::ProviderCustomModelInput;
using platform::sqlite::Connection;
using platform::sqlite::Transaction;
using CustomModels = std::optional<std::vector<ProviderCustomModelInput>>;

// Shared by create and update, so both refuse an unknown type in the same words.
const std::string kInvalidType =
    fmt::format("type must be one of: {}", defaults::kProviderTypeList);

// The provider row and, when given, its replacement custom models, written inside a transaction
// that the caller commits. An updated provider's earlier models go before the given ones.
Status stage_provider(Connection& connection, std::optional<Transaction>& transaction,
                      const store::ProviderRecord& record, bool is_new,
                      const CustomModels& models) {
    // An immediate transaction takes the write lock here rather than at the first write, so a busy
    // database shows up before a row is touched.
    auto begun = Transaction::begin_immediate(connection);
    if (!begun) {
        return fail(fmt::format("Failed to start provider transaction: {}", begun.error()));
    }
    // Handed to the caller before the first write, because the transaction has to stay open after
    // this method returns, while the keychain entry is changed.
    transaction.emplace(std::move(*begun));
    auto written = is_new ? store::insert_provider(connection, record)
                          : store::update_provider(connection, record);
    // Without a list the stored custom models stay as they are. An empty list goes on instead: on
    // update it deletes the earlier models and inserts none.
    if (!written || !models) {
        return written;
    }
    if (!is_new) {
        TARN_CHECK(store::delete_custom_models(connection, record.id));
    }
    return custom_models::insert_provider_custom_models(connection, record.id, *models);
}

// The snapshot of one provider, or null when the listing no longer finds it.
asio::awaitable<Result<Json>> snapshot_of(const ProviderContext& context, const std::string& id) {
    std::optional<std::string> provider_id = id;
    TARN_CO_TRY(listed,
                co_await snapshots::list_provider_snapshots(context, std::move(provider_id)));
    co_return listed.empty() ? Json(nullptr) : std::move(listed.front());
}

// Puts the key entry back as it was before a change whose commit failed.
asio::awaitable<void> restore_api_key(const ProviderContext& context, const std::string& id,
                                      const std::optional<std::string>& previous) {
    std::string provider_id = id;
    // No previous value means there was no entry, so the one just written is removed. Both results
    // are dropped, since the caller goes on to report the commit error.
    if (previous) {
        std::string key = *previous;
        (void)co_await write_provider_api_key(context.runtime, std::move(provider_id),
                                              std::move(key));
    } else {
        (void)co_await remove_provider_api_key(context.runtime, std::move(provider_id));
    }
}

// Fills what the input leaves blank: a generated id, then the type's default name and URL. With
// nothing but type "ollama", the row gets an id starting with "provider-", the name "Local AI" and
// the type's loopback URL, and no key is asked for.
asio::awaitable<Result<Json>> create_provider(const ProviderContext& context,
                                              Connection& connection, const Json& input,
                                              const CustomModels& models) {
    const std::string type = arguments::text(input, "type");
    const auto default_name = defaults::provider_default_name(type);
    if (!default_name) {
        co_return fail(kInvalidType);
    }
    std::string id = arguments::text(input, "provider_id");
    if (id.empty()) {
        id = generated_id(kProviderIdPrefix);
    }
    // The job borrows `connection` and `id` by reference. That holds because the coroutine stays
    // suspended until the job is done, and its frame keeps them alive.
    TARN_CO_TRY(exists, co_await context.runtime.run_blocking(
                            [&] { return store::provider_exists(connection, id); }));
    if (exists) {
        co_return fail(fmt::format("Provider {} already exists", id));
    }
    std::string name = arguments::text(input, "name");
    if (name.empty()) {
        name = *default_name;
    }
    std::string base_url = arguments::base_url(input);
    if (base_url.empty()) {
        base_url = defaults::provider_default_url(type).value_or("");
    }
    // Given and default URLs both pass through here. One that turns empty only in this cleaning is
    // refused below; the default is not tried a second time.
    base_url = defaults::normalize_provider_base_url(type, base_url);
    if (base_url.empty()) {
        co_return fail("base_url is required");
    }
    const std::string key = arguments::text(input, "api_key");
    if (defaults::provider_requires_api_key(type) && key.empty()) {
        co_return fail("api_key is required for this provider type");
    }

    // The key is left out of the record on purpose of storage: it travels separately, to the
    // keychain.
    const store::ProviderRecord record{id, std::move(name), type, std::move(base_url)};
    std::optional<Transaction> transaction;
    // The checks on the input come before this point, so a refused request leaves neither store
    // changed. From here until the commit the new rows are not visible to other connections.
    TARN_CO_CHECK(co_await context.runtime.run_blocking(
        [&] { return stage_provider(connection, transaction, record, true, models); }));
    // Comes before the commit, so a failed key write returns with nothing committed and no event
    // sent. Storing the key after the commit could leave a saved provider without its key.
    if (!key.empty()) {
        std::string provider_id = id;
        std::string secret = key;
        TARN_CO_CHECK(co_await write_provider_api_key(context.runtime, std::move(provider_id),
                                                      std::move(secret)));
    }
    auto committed = co_await context.runtime.run_blocking([&] { return transaction->commit(); });
    if (!committed) {
        if (!key.empty()) {
            // An empty previous value makes restore_api_key remove the entry written above.
            const std::optional<std::string> none;
            co_await restore_api_key(context, id, none);
        }
        co_return fail(fmt::format("Failed to commit provider creation: {}", committed.error()));
    }
    // Sent after the commit, so a window that reloads on it finds the new row, and before the
    // snapshot is read, so a failed read does not hold it back.
    emit_providers_changed(context, "create", id);
    auto snapshot = co_await snapshot_of(context, id);
    co_return snapshot;
}

// Keeps the stored value for a type, name or URL that the input leaves blank; the id alone must be
// given. Changing just the type from "openai" to "ollama" therefore keeps the old name and URL,
// and the new type's default URL is used only when the row has none.
asio::awaitable<Result<Json>> update_provider(const ProviderContext& context,
                                              Connection& connection, const Json& input,
                                              const CustomModels& models) {
    const std::string id = arguments::text(input, "provider_id");
    if (id.empty()) {
        co_return fail("provider_id is required for update");
    }
    TARN_CO_TRY(loaded, co_await context.runtime.run_blocking(
                            [&] { return store::load_provider(connection, id); }));
    // A failed read has already ended the method above; an empty result here means that the id has
    // no row.
    if (!loaded) {
        co_return fail(fmt::format("Provider {} not found", id));
    }
    const store::StoredProvider& stored = *loaded;
    std::string type = arguments::text(input, "type");
    if (type.empty()) {
        type = stored.type;
    }
    if (!defaults::provider_default_name(type)) {
        co_return fail(kInvalidType);
    }
    std::string name = arguments::text(input, "name");
    if (name.empty()) {
        name = stored.name;
    }
    std::string base_url = arguments::base_url(input);
    if (base_url.empty()) {
        base_url = stored.base_url ? *stored.base_url
                                   : std::string(defaults::provider_default_url(type).value_or(""));
    }
    base_url = defaults::normalize_provider_base_url(type, base_url);
    if (base_url.empty()) {
        co_return fail("base_url is required");
    }

    std::string provider_id = id;
    // Read before anything is changed, because this is the value restore_api_key puts back when
    // the commit fails.
    TARN_CO_TRY(previous_entry,
                co_await read_provider_api_key(context.runtime, std::move(provider_id)));
    // A key still in the legacy column counts before the keychain entry.
    std::string existing_key(platform::text::trim_unicode_whitespace(stored.api_key_column.value_or("")));
    if (existing_key.empty()) {
        existing_key = platform::text::trim_unicode_whitespace(previous_entry.value_or(""));
    }
    // A given field wins even when its text is empty: leaving "api_key" out keeps the existing
    // key, while an empty one asks for its removal. The check below refuses that for "openai" and
    // lets it pass for "ollama".
    const std::string key =
        arguments::has_key(input, "api_key") ? arguments::text(input, "api_key") : existing_key;
    if (defaults::provider_requires_api_key(type) && key.empty()) {
        co_return fail("api_key is required for this provider type");
    }

    const store::ProviderRecord record{id, std::move(name), std::move(type), std::move(base_url)};
    std::optional<Transaction> transaction;
    TARN_CO_CHECK(co_await context.runtime.run_blocking(
        [&] { return stage_provider(connection, transaction, record, false, models); }));
    provider_id = id;
    std::string secret = key;
    Status keyed;
    // An unchanged key is written again too, which is how a key found in the legacy column reaches
    // the keychain during an update.
    if (key.empty()) {
        keyed = co_await remove_provider_api_key(context.runtime, std::move(provider_id));
    } else {
        keyed = co_await write_provider_api_key(context.runtime, std::move(provider_id),
                                                std::move(secret));
    }
    // Returns with the rows staged but not committed when the keychain refused the change.
    TARN_CO_CHECK(keyed);
    auto committed = co_await context.runtime.run_blocking([&] { return transaction->commit(); });
    if (!committed) {
        // Restores the entry as it was read, not `key`, which may have come from the input or the
        // legacy column.
        co_await restore_api_key(context, id, previous_entry);
        co_return fail(fmt::format("Failed to commit provider update: {}", committed.error()));
    }
    emit_providers_changed(context, "update", id);
    auto snapshot = co_await snapshot_of(context, id);
    co_return snapshot;
}

// Deletes from the database first and from the keychain last. The event goes out in between, so
// the windows learn of the deletion even when removing the key then fails and the caller gets that
// error.
asio::awaitable<Result<Json>> delete_provider(const ProviderContext& context,
                                              Connection& connection, const Json& input) {
    const std::string id = arguments::text(input, "provider_id");
    if (id.empty()) {
        co_return fail("provider_id is required for delete");
    }
    // Loaded not just to prove that the provider exists: the answer needs its name after the row
    // is gone.
    TARN_CO_TRY(loaded, co_await context.runtime.run_blocking(
                            [&] { return store::load_provider(connection, id); }));
    if (!loaded) {
        co_return fail(fmt::format("Provider {} not found", id));
    }
    TARN_CO_CHECK(co_await context.runtime.run_blocking(
        [&] { return store::delete_provider(connection, id); }));
    emit_providers_changed(context, "delete", id);
    std::string provider_id = id;
    TARN_CO_CHECK(co_await remove_provider_api_key(context.runtime, std::move(provider_id)));
    Json answer = Json::object();
    answer["deleted"] = true;
    answer["id"] = id;
    answer["name"] = loaded->name;
    co_return answer;
}

} // namespace

asio::awaitable<Result<Json>> configure_provider(const ProviderContext& context, Json input) {
    const std::string action = arguments::text(input, "action");
    if (action.empty()) {
        co_return fail("action is required");
    }
    // Runs before the action is looked at and before the database is opened, so a malformed list
    // fails the request whatever the action is.
    TARN_CO_TRY(models, custom_models::sanitize_provider_custom_models(input));
    // The job leaves the connection here and returns a plain status, since the pool's answers must
    // be default-constructible. Living in this frame, the connection outlasts the transaction that
    // the called action holds on it.
    std::optional<Connection> connection;
    TARN_CO_CHECK(co_await context.runtime.run_blocking([&]() -> Status {
        TARN_TRY(fresh, open_app_db(context));
        connection.emplace(std::move(fresh));
        return {};
    }));
    if (action == "create") {
        auto created = co_await create_provider(context, *connection, input, models);
        co_return created;
    }
    if (action == "update") {
        auto updated = co_await update_provider(context, *connection, input, models);
        co_return updated;
    }
    if (action == "delete") {
        auto deleted = co_await delete_provider(context, *connection, input);
        co_return deleted;
    }
    // Action names are compared exactly, so "Create" ends here as well.
    co_return fail("action must be one of: create, update, delete");
}

} // namespace tarn::models::providers
