/*
 * Turns two folder snapshots into a list of file changes and shapes that list for a dispatch. The
 * diff sorts paths into modified, added and removed, pairs removed with added files as renames,
 * drops the kinds the trigger does not want and hands the rest to the coalescing step. Coalescing
 * folds successive changes of one path into one and sorts the result; the summary runs it again
 * before counting, so raw lists collected over time can be passed in. The JSON functions at the
 * end write the event, its changes and its counts.
 */
#include "jobs/folder_triggers/changes.hpp"

#include <algorithm>
#include <list>
#include <unordered_map>

#include "platform/text/utf8.hpp"

namespace tarn::jobs::folder_triggers {

namespace {

using Kind = FolderChangeKind;

bool kind_passes(const FolderChangedTrigger& trigger, Kind kind) {
    // An absent list means created and modified only, so deletions and renames need an explicit
    // list. A list that is present but empty lets nothing through.
    if (!trigger.change_kinds) {
        return kind == Kind::Created || kind == Kind::Modified;
    }
    const auto& kinds = *trigger.change_kinds;
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// The later change as it replaces the earlier one of the same path; none when the path leaves.
std::optional<FolderChange> merge(const FolderChange& earlier, FolderChange later) {
    // Pairs without a branch here keep the later change as it is: modified then deleted stays
    // deleted. A file created and then modified is still new to the receiver, so it stays created,
    // with the later size and time.
    if (earlier.kind == Kind::Created && later.kind == Kind::Modified) {
        later.kind = Kind::Created;
        later.previous_path = earlier.previous_path;
    } else if (earlier.kind == Kind::Created && later.kind == Kind::Deleted) {
        // The file came and went between two looks, so there is nothing to report.
        return std::nullopt;
    } else if (earlier.kind == Kind::Deleted && later.kind == Kind::Created) {
        // The path existed before and exists again, so the net effect is a modification, even if
        // the content is new.
        later.kind = Kind::Modified;
        later.previous_path.reset();
    } else if (earlier.kind == Kind::Renamed && later.kind == Kind::Modified) {
        // Keeps the old name, which the later modification does not carry; without it the rename
        // would be lost.
        later.kind = Kind::Renamed;
        later.previous_path = earlier.previous_path;
    }
    return later;
}

void put_optional(Json& object, const char* key, const auto& value) {
    if (value) {
        object[key] = *value;
    }
}

} // namespace

FolderChange folder_change_from_snapshot(const FileSnapshotEntry& entry, FolderChangeKind kind,
                                         std::optional<std::string> previous_path) {
    return {entry.path,       std::move(previous_path), kind,
            entry.size_bytes, entry.modified_at,        entry.file_type};
}

std::vector<FolderChange> diff_task_snapshots(const FolderSnapshot& previous,
                                              const FolderSnapshot& current, const FolderTask& task,
                                              std::uint64_t& ignored) {
    std::vector<FolderChange> modified;
    // Added files wait here until the rename pairing is done; only those left over become created.
    std::list<const FileSnapshotEntry*> added;
    for (const auto& [path, entry] : current) {
        auto before = previous.find(path);
        if (before == previous.end()) {
            added.push_back(&entry);
        } else if (!(before->second == entry)) {
            modified.push_back(folder_change_from_snapshot(entry, Kind::Modified, std::nullopt));
        }
    }
    std::vector<FolderChange> renamed;
    std::vector<const FileSnapshotEntry*> unpaired;
    for (const auto& [path, entry] : previous) {
        if (current.contains(path)) {
            continue;
        }
        // Takes the first added file with the same size and time. If a.txt (10 bytes, time T) is
        // gone and b.txt (10 bytes, time T) is new, the result is one rename to b.txt with
        // previous path a.txt.
        auto pair = std::find_if(added.begin(), added.end(), [&](const FileSnapshotEntry* other) {
            return other->size_bytes == entry.size_bytes && other->modified_at == entry.modified_at;
        });
        if (pair == added.end()) {
            unpaired.push_back(&entry);
            continue;
        }
        renamed.push_back(folder_change_from_snapshot(**pair, Kind::Renamed, entry.path));
        // An added file can serve one rename only. With two equal removed files and one equal
        // added file, the second removed file is reported as deleted.
        added.erase(pair);
    }
    // From here on `modified` is moved from and must not be read.
    std::vector<FolderChange> raw = std::move(modified);
    raw.insert(raw.end(), renamed.begin(), renamed.end());
    for (const auto* entry : added) {
        raw.push_back(folder_change_from_snapshot(*entry, Kind::Created, std::nullopt));
    }
    for (const auto* entry : unpaired) {
        raw.push_back(folder_change_from_snapshot(*entry, Kind::Deleted, std::nullopt));
    }
    std::vector<FolderChange> kept;
    kept.reserve(raw.size());
    for (auto& change : raw) {
        if (kind_passes(task.trigger, change.kind)) {
            kept.push_back(std::move(change));
        }
    }
    // Adds to the caller's total instead of setting it. Moving changes out of `raw` leaves its
    // size as it was: 5 found and 3 kept adds 2.
    ignored += raw.size() - kept.size();
    return coalesce_changes(kept);
}

std::vector<FolderChange> coalesce_changes(const std::vector<FolderChange>& changes) {
    std::unordered_map<std::string, FolderChange> by_path;
    for (const auto& change : changes) {
        std::optional<FolderChange> result = change;
        auto earlier = by_path.find(change.path);
        if (earlier == by_path.end()) {
            // A rename replaces whatever was recorded under the old name: a.txt modified, then
            // renamed to b.txt, leaves only the rename.
            if (change.previous_path) {
                by_path.erase(*change.previous_path);
            }
        } else {
            // The merged value is a separate object, so the old entry can be erased next. When
            // merge returns none, nothing is inserted again and the path disappears from the
            // result.
            result = merge(earlier->second, change);
            by_path.erase(earlier);
            if (result && result->previous_path) {
                by_path.erase(*result->previous_path);
            }
        }
        if (result) {
            // The key is copied first because the same call moves the change that holds the path.
            std::string key = result->path;
            by_path.insert_or_assign(std::move(key), std::move(*result));
        }
    }
    std::vector<FolderChange> merged;
    merged.reserve(by_path.size());
    for (auto& [path, change] : by_path) {
        merged.push_back(std::move(change));
    }
    // The hash map has no defined order, so sorting gives equal input the same output each time.
    std::sort(merged.begin(), merged.end(), [](const FolderChange& a, const FolderChange& b) {
        if (a.path != b.path) {
            return a.path < b.path;
        }
        return change_kind_name(a.kind) < change_kind_name(b.kind);
    });
    return merged;
}

FolderChangeSummary summarize_changes(const std::vector<FolderChange>& changes,
                                      std::uint64_t ignored) {
    FolderChangeSummary summary;
    // Counts net changes: a file created and then modified counts once, as created. `matched` is
    // therefore the sum of the four counts, while `ignored` is passed through unchanged.
    const auto merged = coalesce_changes(changes);
    for (const auto& change : merged) {
        switch (change.kind) {
        case Kind::Created:
            ++summary.created;
            break;
        case Kind::Modified:
            ++summary.modified;
            break;
        case Kind::Deleted:
            ++summary.deleted;
            break;
        case Kind::Renamed:
            ++summary.renamed;
            break;
        }
    }
    summary.matched = merged.size();
    summary.ignored = ignored;
    return summary;
}

std::string folder_display_name(const std::filesystem::path& path) {
    // The string is copied, since filename() returns a temporary. A path with a trailing slash,
    // such as "/data/in/", has an empty filename and so is shown whole.
    const auto name = path.filename().native();
    if (!name.empty() && name != "." && name != ".." && platform::text::is_valid_utf8(name)) {
        return name;
    }
    return platform::text::replace_invalid_utf8(path.native());
}

Json change_json(const FolderChange& change) {
    Json object = Json::object();
    object["path"] = change.path;
    put_optional(object, "previousPath", change.previous_path);
    object["kind"] = std::string(change_kind_name(change.kind));
    put_optional(object, "sizeBytes", change.size_bytes);
    put_optional(object, "modifiedAt", change.modified_at);
    put_optional(object, "fileType", change.file_type);
    return object;
}

Json summary_json(const FolderChangeSummary& summary) {
    Json object = Json::object();
    object["created"] = summary.created;
    object["modified"] = summary.modified;
    object["deleted"] = summary.deleted;
    object["renamed"] = summary.renamed;
    object["matched"] = summary.matched;
    object["ignored"] = summary.ignored;
    return object;
}

Json trigger_event_json(const FolderChangedTriggerEvent& event) {
    Json object = Json::object();
    object["kind"] = "folder.changed";
    object["rootName"] = event.root_name;
    object["rootPath"] = event.root_path;
    object["triggeredAt"] = event.triggered_at;
    Json changes = Json::array();
    for (const auto& change : event.changes) {
        changes.push_back(change_json(change));
    }
    object["changes"] = std::move(changes);
    object["summary"] = summary_json(event.summary);
    return object;
}

} // namespace tarn::jobs::folder_triggers
