#include "jobs/folder_triggers/records.hpp"

#include <algorithm>
#include <array>

#include "platform/json/strict_parse.hpp"
#include "platform/try.hpp"

namespace tarn::jobs::folder_triggers {

namespace {

constexpr std::array<std::pair<FolderChangeKind, std::string_view>, 4> kKindNames{{
    {FolderChangeKind::Created, "created"},
    {FolderChangeKind::Modified, "modified"},
    {FolderChangeKind::Deleted, "deleted"},
    {FolderChangeKind::Renamed, "renamed"},
}};

constexpr std::chrono::milliseconds kDefaultQuietPeriod{10000};
constexpr std::chrono::milliseconds kShortestQuietPeriod{1500};
constexpr std::int64_t kDefaultRunsPerHour = 20;

// The record reader skips keys it does not know but accepts any JSON value: only an object is
// a record here.
template <class T> Result<T> read_object(std::string_view text) {
    TARN_TRY(parsed, json::parse_strict(text));
    if (!parsed.is_object()) {
        return fail(json::mismatch(parsed, "a map"));
    }
    return json::read<T>(parsed);
}

} // namespace

std::string_view change_kind_name(FolderChangeKind kind) {
    for (const auto& [each, name] : kKindNames) {
        if (each == kind) {
            return name;
        }
    }
    return "created";
}

Result<FolderChangedTrigger> read_folder_trigger(std::string_view text) {
    return read_object<FolderChangedTrigger>(text);
}

TaskPolicy default_task_policy() {
    return {kDefaultRunsPerHour, 1};
}

TaskPolicy read_task_policy(std::optional<std::string_view> text) {
    if (!text) {
        return default_task_policy();
    }
    auto policy = read_object<TaskPolicy>(*text);
    return policy ? *policy : default_task_policy();
}

std::chrono::milliseconds quiet_period(const FolderChangedTrigger& trigger) {
    const auto chosen = trigger.quiet_period_ms ? trigger.quiet_period_ms : trigger.debounce_ms;
    if (!chosen) {
        return kDefaultQuietPeriod;
    }
    const auto wanted = std::chrono::milliseconds(
        std::min<std::uint64_t>(*chosen, std::chrono::milliseconds::max().count()));
    return std::max(wanted, kShortestQuietPeriod);
}

std::int64_t effective_runs_per_hour(const TaskPolicy& policy) {
    return std::max<std::int64_t>(policy.max_runs_per_hour.value_or(kDefaultRunsPerHour), 1);
}

std::int64_t effective_concurrent_runs(const TaskPolicy& policy) {
    return std::max<std::int64_t>(policy.max_concurrent_runs.value_or(1), 1);
}

} // namespace tarn::jobs::folder_triggers

namespace tarn::json {

using jobs::folder_triggers::FolderChangeKind;

Result<FolderChangeKind> Codec<FolderChangeKind>::read(const Json& value) {
    if (!value.is_string()) {
        return fail(mismatch(value, "a folder change kind"));
    }
    const auto& text = value.get_ref<const std::string&>();
    for (const auto kind : {FolderChangeKind::Created, FolderChangeKind::Modified,
                            FolderChangeKind::Deleted, FolderChangeKind::Renamed}) {
        if (jobs::folder_triggers::change_kind_name(kind) == text) {
            return kind;
        }
    }
    return fail(fmt::format(
        "unknown variant `{}`, expected one of `created`, `modified`, `deleted`, `renamed`", text));
}

Json Codec<FolderChangeKind>::write(FolderChangeKind kind) {
    return std::string(jobs::folder_triggers::change_kind_name(kind));
}

} // namespace tarn::json
