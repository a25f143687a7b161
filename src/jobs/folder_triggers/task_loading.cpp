#include "jobs/folder_triggers/task_loading.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "jobs/folder_triggers/changes.hpp"
#include "platform/sqlite/row_reader.hpp"
#include "platform/sqlite/values.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::jobs::folder_triggers {

namespace {

namespace fs = std::filesystem;

struct FolderTarget {
    FolderChangedTrigger trigger;
    fs::path root_dir;
};

std::optional<FolderTarget> watchable_folder(const platform::sqlite::Statement& row) {
    const auto text = platform::sqlite::RowReader(row).text("trigger_json");
    if (!text) {
        return std::nullopt;
    }
    auto trigger = read_folder_trigger(*text);
    if (!trigger) {
        return std::nullopt;
    }
    const auto folder = platform::text::trim_unicode_whitespace(trigger->folder_path);
    if (folder.empty()) {
        return std::nullopt;
    }
    std::error_code error;
    auto root = fs::canonical(fs::path(folder), error);
    if (error || !fs::is_directory(root, error) || error) {
        return std::nullopt;
    }
    return FolderTarget{std::move(*trigger), std::move(root)};
}

void run_ignoring_failure(platform::sqlite::Connection& db, std::string_view sql,
                          std::string_view first, std::string_view second) {
    (void)platform::sqlite::run_bound(db, sql, {Json(first), Json(second)});
}

} // namespace

Result<std::optional<FolderTask>> folder_task_from_row(const platform::sqlite::Statement& row) {
    auto target = watchable_folder(row);
    if (!target) {
        return std::optional<FolderTask>();
    }
    const platform::sqlite::RowReader reader(row);
    TARN_TRY(identity, read_job_identity(row, "task"));
    TARN_TRY(payload_json, reader.required_text("payload_json", "Missing task payload"));
    const auto policy_text = reader.text("policy_json");
    FolderTask task;
    static_cast<JobIdentity&>(task) = std::move(identity);
    task.policy = read_task_policy(policy_text ? std::optional<std::string_view>(*policy_text)
                                               : std::nullopt);
    const auto name = target->trigger.folder_name
                          ? platform::text::trim_unicode_whitespace(*target->trigger.folder_name)
                          : std::string_view();
    task.root_name = name.empty() ? folder_display_name(target->root_dir) : std::string(name);
    task.root_path = platform::text::replace_invalid_utf8(target->root_dir.native());
    task.root_dir = std::move(target->root_dir);
    task.trigger = std::move(target->trigger);
    task.payload_json = std::move(payload_json);
    return std::optional<FolderTask>(std::move(task));
}

Result<std::vector<FolderTask>> load_watchable_folder_tasks(platform::sqlite::Connection& db) {
    constexpr std::string_view kFailed = "Failed to load folder tasks";
    const std::string sql = fmt::format("SELECT {} FROM scheduled_jobs WHERE enabled = 1 AND "
                                        "trigger_kind = 'folder.changed' ORDER BY updated_at ASC",
                                        kFolderTaskColumns);
    TARN_TRY(statement, platform::sqlite::prepare_bound(db, sql, {}, kFailed));
    // Every row is decoded before the markers are written, so the reading statement is done.
    std::vector<std::pair<std::string, std::optional<FolderTask>>> rows;
    const platform::sqlite::RowReader reader(statement);
    for (;;) {
        TARN_TRY(has_row, platform::sqlite::step_row(statement, kFailed));
        if (!has_row) {
            break;
        }
        TARN_TRY(id, reader.required_text("id", "Missing task id"));
        TARN_TRY(task, folder_task_from_row(statement));
        rows.emplace_back(std::move(id), std::move(task));
    }
    statement.reset();
    std::vector<FolderTask> tasks;
    for (auto& [id, task] : rows) {
        if (!task) {
            mark_task_needs_attention(db, id, kFolderUnavailable);
            continue;
        }
        tasks.push_back(std::move(*task));
    }
    return tasks;
}

void clear_unavailable_mark(platform::sqlite::Connection& db, std::string_view task_id) {
    run_ignoring_failure(db,
                         "UPDATE scheduled_jobs SET last_error = NULL, updated_at = "
                         "strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = ?1 AND "
                         "last_error = ?2",
                         task_id, kFolderUnavailable);
}

void mark_task_needs_attention(platform::sqlite::Connection& db, std::string_view task_id,
                               std::string_view message) {
    run_ignoring_failure(db,
                         "UPDATE scheduled_jobs SET last_error = ?1, updated_at = "
                         "strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = ?2",
                         message, task_id);
}

} // namespace tarn::jobs::folder_triggers
