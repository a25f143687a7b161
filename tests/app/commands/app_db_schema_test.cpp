#include <gtest/gtest.h>

#include "app/commands/table.hpp"
#include "channels/database.hpp"
#include "channels/outbox/schema.hpp"
#include "commands/registry.hpp"
#include "platform/shell/platform_paths.hpp"
#include "platform/sqlite/row_reader.hpp"
#include "platform/sqlite/values.hpp"
#include "skills/catalog/store.hpp"
#include "support/command_harness.hpp"

namespace tarn::app::commands {
namespace {

std::int64_t schema_version(platform::sqlite::Connection& connection) {
    std::int64_t version = -1;
    EXPECT_TRUE(platform::sqlite::for_each_row(
        connection, "PRAGMA schema_version", std::span<const Json>(), "schema version",
        [&](const platform::sqlite::RowReader& row) -> Status {
            version = row.integer_at(0).value_or(-1);
            return {};
        }));
    return version;
}

// A schema change under a window's running statement fails the full-text tables its triggers
// reach, so what later commands would add must already be there once the window's database is
// prepared.
TEST(AppDbSchema, CommandsChangeNoSchemaAfterTheWindowsPreparation) {
    testing::CommandHarness harness;
    const auto registry = build_command_registry();
    const auto prepared =
        harness.call(registry, "app_db_prepare", {{"allowNewerMigrationVersion", false}});
    ASSERT_TRUE(prepared.ok) << prepared.value;

    const auto file = platform::shell::app_database_path(harness.app().paths());
    ASSERT_TRUE(file) << file.error();
    auto connection = channels::open_channel_database(*file);
    ASSERT_TRUE(connection) << connection.error();
    const std::int64_t before = schema_version(*connection);

    ASSERT_TRUE(channels::outbox::ensure_outbox_columns(*connection));
    ASSERT_TRUE(skills::catalog::open_skills_db(harness.app().paths()));
    EXPECT_EQ(schema_version(*connection), before);
}

} // namespace
} // namespace tarn::app::commands
