/*
 * Pins the statement migrations and the baseline version list to literal values, so adding,
 * dropping or re-cutting a migration fails here until the expected values change with it.
 */
#include "database/migrations/statement_migrations.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

#include "database/migrations/versions.hpp"

namespace tarn::database::migrations {
namespace {

TEST(StatementMigrations, ListsVersions69To78WithTheirStatementCountsAndKeyFlags) {
    using Entry = std::tuple<std::int64_t, std::size_t, bool>;
    // Each entry is version, statement count and the foreign_keys_off flag, which only version 69
    // sets.
    const std::vector<Entry> expected = {
        {69, 13, true}, {70, 2, false}, {71, 1, false}, {72, 1, false}, {73, 7, false},
        {74, 4, false}, {75, 4, false}, {76, 2, false}, {77, 4, false}, {78, 5, false},
    };
    std::vector<Entry> listed;
    for (const auto& migration : statement_migrations()) {
        listed.emplace_back(migration.version, migration.statements.size(),
                            migration.foreign_keys_off);
    }
    EXPECT_EQ(listed, expected);
    // A new last migration and HIGHEST_KNOWN_VERSION have to move together.
    EXPECT_EQ(statement_migrations().back().version, HIGHEST_KNOWN_VERSION);
}

TEST(StatementMigrations, BaselineVersionsSkip27And51) {
    const auto versions = baseline_versions();
    ASSERT_EQ(versions.size(), 68u);
    std::vector<std::int64_t> expected;
    // With two versions left out, 68 entries mean that the range ends at 70.
    for (std::int64_t version = 1; version <= BASELINE_VERSION; ++version) {
        if (version != 27 && version != 51) {
            expected.push_back(version);
        }
    }
    EXPECT_EQ(std::vector<std::int64_t>(versions.begin(), versions.end()), expected);
}

} // namespace
} // namespace tarn::database::migrations
