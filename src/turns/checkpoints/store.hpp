#pragma once

#include <filesystem>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.hpp"
#include "platform/shell/paths.hpp"
#include "turns/checkpoints/records.hpp"

namespace tarn::turns::checkpoints {

inline constexpr std::uintmax_t kMaxBlobBytes = 5 * 1024 * 1024;
inline constexpr std::size_t kTurnsKeptPerConversation = 20;

// Keeps only ASCII letters, digits, "_" and "-"; "invalid checkpoint id" when nothing is left.
Result<std::string> sanitize_id_component(std::string_view id);

// <config folder (else data folder)>/turn-checkpoints/<conversation>/<turn>. Creates nothing.
Result<std::filesystem::path> turn_dir(const platform::shell::AppPaths& paths,
                                       std::string_view conversation_id, std::string_view turn_id);

// A turn's index as stored: index.json, then the entries appended to index.log since, one line of
// JSON each.
struct StoredIndex {
    CheckpointIndex index;
    // index.json was read; without it the log follows nothing and is not read.
    bool whole_read = false;
    // The bytes of index.log up to its last whole, readable line.
    std::uintmax_t log_bytes = 0;
};

// A missing, unreadable or malformed index.json reads as an empty index. Of index.log, a line cut
// short and everything from an unreadable line on are left out, as are paths index.json has
// already (a rewrite that ended before it removed the log).
StoredIndex read_stored_index(const std::filesystem::path& turn_directory);
CheckpointIndex read_index(const std::filesystem::path& turn_directory);

// Replaces index.json (compact JSON) atomically, then removes index.log; the folder must exist.
Status write_index(const std::filesystem::path& turn_directory, const CheckpointIndex& index);

// Appends `added` to index.log after the stored index's readable lines, flushed to disk.
Status append_index_entries(const std::filesystem::path& turn_directory, const StoredIndex& stored,
                            const std::vector<CheckpointEntry>& added);

// Removes the oldest turn folders (by their own modification time) beyond the newest 20.
// Reports nothing; what can't be listed or removed is left alone.
void prune_old_turns(const std::filesystem::path& conversation_directory);

} // namespace tarn::turns::checkpoints
