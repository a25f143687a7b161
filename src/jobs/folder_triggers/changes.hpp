#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "jobs/folder_triggers/records.hpp"
#include "jobs/folder_triggers/snapshot.hpp"
#include "platform/json/json.hpp"

namespace tarn::jobs::folder_triggers {

struct FolderChange {
    std::string path;
    std::optional<std::string> previous_path;
    FolderChangeKind kind = FolderChangeKind::Created;
    std::optional<std::uint64_t> size_bytes;
    std::optional<std::string> modified_at;
    std::optional<std::string> file_type;

    bool operator==(const FolderChange&) const = default;
};

struct FolderChangeSummary {
    std::uint64_t created = 0;
    std::uint64_t modified = 0;
    std::uint64_t deleted = 0;
    std::uint64_t renamed = 0;
    std::uint64_t matched = 0;
    std::uint64_t ignored = 0;

    bool operator==(const FolderChangeSummary&) const = default;
};

struct FolderChangedTriggerEvent {
    std::string root_name;
    std::string root_path;
    std::string triggered_at;
    std::vector<FolderChange> changes;
    FolderChangeSummary summary;
};

FolderChange folder_change_from_snapshot(const FileSnapshotEntry& entry, FolderChangeKind kind,
                                         std::optional<std::string> previous_path);

// The changes from `previous` to `current`: modified, renamed (a removed and an added file of
// equal size and time), created, deleted; kept by the trigger's change kinds (created and
// modified when it names none), the dropped ones added to `ignored`; then coalesced.
std::vector<FolderChange> diff_task_snapshots(const FolderSnapshot& previous,
                                              const FolderSnapshot& current, const FolderTask& task,
                                              std::uint64_t& ignored);

// One change per path, later changes merged into earlier ones, sorted by path and kind.
std::vector<FolderChange> coalesce_changes(const std::vector<FolderChange>& changes);

FolderChangeSummary summarize_changes(const std::vector<FolderChange>& changes,
                                      std::uint64_t ignored);

// The last component when it is valid UTF-8, else the whole path as text.
std::string folder_display_name(const std::filesystem::path& path);

// Absent optional keys are left out.
Json change_json(const FolderChange& change);
Json summary_json(const FolderChangeSummary& summary);
Json trigger_event_json(const FolderChangedTriggerEvent& event);

} // namespace tarn::jobs::folder_triggers
