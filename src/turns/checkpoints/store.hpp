#pragma once

#include <filesystem>
#include <string>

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

// The turn's index.json; missing, unreadable or malformed reads as an empty index.
CheckpointIndex read_index(const std::filesystem::path& turn_directory);

// Replaces index.json (compact JSON) atomically; the folder must exist.
Status write_index(const std::filesystem::path& turn_directory, const CheckpointIndex& index);

// Removes the oldest turn folders (by their own modification time) beyond the newest 20.
// Reports nothing; what can't be listed or removed is left alone.
void prune_old_turns(const std::filesystem::path& conversation_directory);

} // namespace tarn::turns::checkpoints
