/*
 * Writes job rows and runs free SQL for the tests on the prepared database. Each helper opens its
 * own connection and drops it on return, so no transaction or lock outlives a call. The inserts
 * are built as SQL text, and sql_text does the quoting for the values that tests pass in.
 */
#include "jobs/jobs_db.hpp"

#include <fmt/format.h>

namespace tarn::jobs::testing {

// Doubles each single quote, so `it's` becomes `'it''s'`. A missing value gives the bare word
// NULL, while an empty string gives `''`.
std::string sql_text(const std::optional<std::string>& text) {
    if (!text) {
        return "NULL";
    }
    std::string out = "'";
    for (char c : *text) {
        out += c;
        if (c == '\'') {
            out += '\'';
        }
    }
    return out + "'";
}

void JobsDb::add_timed_job(const std::string& id, const std::optional<std::string>& next_run_at,
                           bool enabled, const std::string& created_at) {
    // The doubled braces are fmt's escape: the stored payload is `{"p":1}`.
    run(fmt::format("INSERT INTO scheduled_jobs (id, label, job_kind, resource_kind, trigger_kind, "
                    "cron_expression, payload_json, enabled, next_run_at, created_at) VALUES ({}, "
                    "{}, 'prompt', 'agent', 'cron', '* * * * *', '{{\"p\":1}}', {}, {}, {})",
                    sql_text(id), sql_text("Job " + id), enabled ? 1 : 0, sql_text(next_run_at),
                    sql_text(created_at)));
}

void JobsDb::add_folder_job(const std::string& id, const std::optional<std::string>& trigger_json,
                            const std::optional<std::string>& policy_json) {
    // A missing trigger is stored as NULL, but a missing policy is written as `{}`.
    run(fmt::format("INSERT INTO scheduled_jobs (id, label, job_kind, trigger_kind, trigger_json, "
                    "payload_json, policy_json) VALUES ({}, {}, 'playbook', 'folder.changed', {}, "
                    "'{{}}', {})",
                    sql_text(id), sql_text("Folder " + id), sql_text(trigger_json),
                    policy_json ? sql_text(policy_json) : "'{}'"));
}

void JobsDb::run(const std::string& sql) {
    auto connection = connect();
    tarn::testing::exec(connection, sql);
}

Json JobsDb::query(const std::string& sql) {
    auto connection = connect();
    return tarn::testing::rows(connection, sql);
}

Json JobsDb::scalar(const std::string& sql) {
    auto connection = connect();
    return tarn::testing::scalar(connection, sql);
}

std::int64_t JobsDb::dispatch_count() {
    return scalar("SELECT COUNT(*) FROM scheduled_job_dispatches").get<std::int64_t>();
}

} // namespace tarn::jobs::testing
