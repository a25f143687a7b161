#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tarn::database::migrations {

// One numbered schema step after the legacy chain. Its statements run in order inside one
// transaction; they are never split, so trigger bodies may hold semicolons.
struct StatementMigration {
    std::int64_t version;
    std::span<const std::string_view> statements;
    // Foreign-key enforcement is switched off around the transaction (table rebuilds).
    bool foreign_keys_off;
};

// Versions 69 to 78, ascending.
std::span<const StatementMigration> statement_migrations();

} // namespace tarn::database::migrations
