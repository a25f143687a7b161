#pragma once

#include <optional>
#include <string>

#include "platform/json/json.hpp"
#include "support/sync_test_db.hpp"

namespace tarn::jobs::testing {

// A prepared application database with helpers for job rows.
class JobsDb {
public:
    const std::filesystem::path& file() const { return db_.file(); }
    platform::sqlite::Connection connect() const { return db_.connect(); }

    // A cron job (enabled unless said otherwise).
    void add_timed_job(const std::string& id, const std::optional<std::string>& next_run_at,
                       bool enabled = true,
                       const std::string& created_at = "2026-01-01T00:00:00.000Z");
    // A folder-triggered job with the given trigger and policy texts (NULL policy: the column's
    // default).
    void add_folder_job(const std::string& id, const std::optional<std::string>& trigger_json,
                        const std::optional<std::string>& policy_json = std::nullopt);

    void run(const std::string& sql);
    Json query(const std::string& sql);
    Json scalar(const std::string& sql);
    std::int64_t dispatch_count();

private:
    tarn::testing::SyncTestDb db_;
};

std::string sql_text(const std::optional<std::string>& text);

} // namespace tarn::jobs::testing
