#include "provider_fixture.hpp"

#include <stdexcept>

#include "database/app_db.hpp"
#include "models/providers/snapshots.hpp"
#include "platform/keychain/keychain.hpp"
#include "platform/shell/platform_paths.hpp"
#include "platform/sqlite/connection.hpp"
#include "support/files.hpp"
#include "sync/capture/capture.hpp"

namespace tarn::models::providers::testing {

namespace {

using platform::keychain::Entry;
using platform::sqlite::Connection;

template <class T> T must(Result<T> result) {
    if (!result) {
        throw std::runtime_error(result.error());
    }
    return std::move(*result);
}

void must(Status status) {
    if (!status) {
        throw std::runtime_error(status.error());
    }
}

Entry key_entry(const std::string& provider_id) {
    return must(Entry::open("com.vesk.tarn.providers", provider_id));
}

} // namespace

void ProviderTest::SetUp() {
    SecretServiceTest::SetUp();
    if (IsSkipped()) {
        return;
    }
    dirs_.emplace();
    harness_.emplace();
    database_ = must(platform::shell::app_database_path(harness_->app().paths()));
    must(database::app_db_prepare(database_, false, sync::capture::rebuild_sync_capture));
}

void ProviderTest::TearDown() {
    if (!harness_) {
        return;
    }
    // Keychain entries outlive the test's folders; remove those this test left.
    for (const auto& row : query("SELECT id FROM providers")) {
        (void)key_entry(row[0]).delete_password();
    }
    harness_.reset();
    dirs_.reset();
}

ProviderContext ProviderTest::context() {
    return ProviderContext{
        .paths = harness_->app().paths(),
        .runtime = harness_->app().runtime(),
        .emit =
            [this](std::string_view event, const Json& payload) {
                events_.push_back(Json{{"event", std::string(event)}, {"payload", payload}});
            },
    };
}

Result<Json> ProviderTest::configure(const Json& input) {
    const auto operations = context();
    return harness_->app().runtime().block_on(configure_provider(operations, input));
}

Result<std::vector<Json>> ProviderTest::list(std::optional<std::string> provider_id) {
    const auto operations = context();
    return harness_->app().runtime().block_on(
        snapshots::list_provider_snapshots(operations, std::move(provider_id)));
}

std::vector<Row> ProviderTest::query(std::string_view sql) {
    auto connection = must(Connection::open(database_, {}));
    auto statement = must(connection.prepare(sql));
    std::vector<Row> rows;
    while (must(statement.step())) {
        Row row;
        for (int i = 0; i < statement.column_count(); ++i) {
            row.push_back(statement.column_type(i) == SQLITE_NULL
                              ? "NULL"
                              : std::string(statement.column_text(i)));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void ProviderTest::exec(std::string_view sql) {
    auto connection = must(Connection::open(database_, {}));
    must(connection.execute_script(sql));
}

std::int64_t ProviderTest::count(std::string_view table) {
    return std::stoll(query("SELECT COUNT(*) FROM " + std::string(table)).at(0).at(0));
}

std::optional<std::string> ProviderTest::stored_key(const std::string& provider_id) {
    return must(key_entry(provider_id).get_password());
}

void ProviderTest::store_key(const std::string& provider_id, const std::string& key) {
    must(key_entry(provider_id).set_password(key));
}

std::string ProviderTest::database_bytes() {
    auto wal = database_;
    wal += "-wal";
    return tarn::testing::read_file(database_) + tarn::testing::read_file(wal);
}

} // namespace tarn::models::providers::testing
