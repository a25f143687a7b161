#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include "platform/json/record.hpp"

namespace tarn::database {

// What one preparation of the application database did.
struct AppDbPrepareResult {
    // The recorded version when the call ends (the one found, when legacy steps are required).
    std::int64_t current_version = 0;
    // The interface must run its legacy chain and prepare again.
    bool legacy_migrations_required = false;
    bool fresh_baseline_applied = false;
    // The versions recorded by this call, in the order recorded.
    std::vector<std::int64_t> applied_migrations;

    bool operator==(const AppDbPrepareResult&) const = default;
};

} // namespace tarn::database

template <> struct tarn::json::RecordFields<tarn::database::AppDbPrepareResult> {
    using R = tarn::database::AppDbPrepareResult;
    static constexpr auto list =
        std::make_tuple(field("currentVersion", &R::current_version),
                        field("legacyMigrationsRequired", &R::legacy_migrations_required),
                        field("freshBaselineApplied", &R::fresh_baseline_applied),
                        field("appliedMigrations", &R::applied_migrations));
};
