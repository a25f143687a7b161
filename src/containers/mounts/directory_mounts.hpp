#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "containers/runtime/container_info.hpp"
#include "platform/json/record.hpp"
#include "platform/result.hpp"
#include "policies/mount/allowlist.hpp"

namespace tarn::containers::mounts {

// A directory an agent's configuration grants it; access "read_only" or "read_write".
struct DirectoryAccessEntry {
    std::string path;
    std::string access;
};

// The allowlist mounts, then one /mounts/<name> mount per entry with a non-blank path. The first
// entry that fails the workspace validation fails the whole list with its text.
Result<std::vector<runtime::ContainerMount>>
build_mounts_for_workspace(const policies::mount::MountAllowlist& allowlist,
                           const std::string& workspace,
                           const std::vector<DirectoryAccessEntry>& entries);

// The last path component lower-cased, other characters folded to single "-"; "directory"
// when nothing is left.
std::string mount_base_name(std::string_view path);

// 32-bit FNV-1a of the normalised path, base 36, at least six digits.
std::string mount_path_hash(std::string_view path);

// The candidate, or candidate-2, -3, … when taken; the result joins `used`.
std::string dedupe_mount_name(const std::string& candidate, std::set<std::string>& used);

} // namespace tarn::containers::mounts

TARN_JSON_RECORD(tarn::containers::mounts::DirectoryAccessEntry, path, access);
