#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/job_identity.hpp"
#include "platform/json/record.hpp"
#include "platform/result.hpp"

namespace tarn::jobs::folder_triggers {

enum class FolderChangeKind { Created, Modified, Deleted, Renamed };

std::string_view change_kind_name(FolderChangeKind kind);

// The `trigger_json` of a folder-triggered job.
struct FolderChangedTrigger {
    std::string folder_path;
    std::optional<std::string> folder_name;
    std::vector<std::string> include;
    std::optional<std::vector<std::string>> exclude;
    std::optional<std::vector<FolderChangeKind>> change_kinds;
    std::optional<std::uint64_t> debounce_ms;
    std::optional<std::uint64_t> quiet_period_ms;
};

// The `policy_json` of a folder-triggered job.
struct TaskPolicy {
    std::optional<std::int64_t> max_runs_per_hour;
    std::optional<std::int64_t> max_concurrent_runs;
};

// One watchable folder-triggered job.
struct FolderTask : JobIdentity {
    FolderChangedTrigger trigger;
    TaskPolicy policy;
    std::string payload_json;
    // The canonical folder, its text (invalid UTF-8 replaced) and its display name.
    std::filesystem::path root_dir;
    std::string root_path;
    std::string root_name;
};

// The whole trigger text read strictly (a repeated key fails); unknown keys are skipped.
Result<FolderChangedTrigger> read_folder_trigger(std::string_view text);
// A policy text; the default policy {20 per hour, 1 at once} when it does not read.
TaskPolicy read_task_policy(std::optional<std::string_view> text);
TaskPolicy default_task_policy();

// quietPeriodMs, else debounceMs, raised to at least 1500 ms; 10000 ms when neither is set.
std::chrono::milliseconds quiet_period(const FolderChangedTrigger& trigger);

// maxRunsPerHour (20 when absent) and maxConcurrentRuns (1 when absent), each at least 1.
std::int64_t effective_runs_per_hour(const TaskPolicy& policy);
std::int64_t effective_concurrent_runs(const TaskPolicy& policy);

} // namespace tarn::jobs::folder_triggers

namespace tarn::json {

template <> struct Codec<jobs::folder_triggers::FolderChangeKind> {
    static Result<jobs::folder_triggers::FolderChangeKind> read(const Json& value);
    static Json write(jobs::folder_triggers::FolderChangeKind kind);
};

} // namespace tarn::json

template <> struct tarn::json::RecordFields<tarn::jobs::folder_triggers::FolderChangedTrigger> {
    using T = tarn::jobs::folder_triggers::FolderChangedTrigger;
    static constexpr auto list = std::make_tuple(
        field("folderPath", &T::folder_path), field("folderName", &T::folder_name),
        field("include", &T::include), field("exclude", &T::exclude),
        field("changeKinds", &T::change_kinds), field("debounceMs", &T::debounce_ms),
        field("quietPeriodMs", &T::quiet_period_ms));
};

template <> struct tarn::json::RecordFields<tarn::jobs::folder_triggers::TaskPolicy> {
    using T = tarn::jobs::folder_triggers::TaskPolicy;
    static constexpr auto list =
        std::make_tuple(field("maxRunsPerHour", &T::max_runs_per_hour),
                        field("maxConcurrentRuns", &T::max_concurrent_runs));
};
