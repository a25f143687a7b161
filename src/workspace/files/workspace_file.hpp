#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "platform/fs/call_root.hpp"
#include "platform/fs/unique_fd.hpp"
#include "platform/result.hpp"
#include "policies/mount/allowlist.hpp"
#include "policies/mount/kept_places.hpp"
#include "policies/mount/validation.hpp"

namespace tarn::workspace::files {

// A path the mount policy admitted: the real workspace root, opened once for the call, that every
// act is held beneath, and the path's place below it.
struct WorkspaceFile {
    platform::fs::CallRoot root;
    std::filesystem::path real;
    std::filesystem::path relative;
};

// Validates `path` against the workspace with the mount policy and, where it really leads, against
// the places kept from agents for `reach`, then opens the root the policy admitted. The error is
// the policy's text, or "Cannot resolve path '{}': {}" when the root is no longer that folder (a
// link put in its place is not followed).
Result<WorkspaceFile> locate_in_workspace(const std::string& path,
                                          const std::string& workspace_root,
                                          const policies::mount::MountAllowlist& allowlist,
                                          bool must_exist, policies::mount::PathKind kind,
                                          policies::mount::Reach reach);

// The type of what the admitted path names, asked through a descriptor opened beneath the root
// and never of the name; none when it cannot be opened there (a link swapped in is not followed).
std::optional<std::filesystem::file_type> type_beneath(const WorkspaceFile& file);

// The regular file opened for reading beneath the root, so that a link swapped in after the check
// is refused. The error is the system's description.
Result<platform::fs::UniqueFd> open_beneath_for_reading(const WorkspaceFile& file);

// The file's bytes, at most `max_bytes` of them, opened beneath the root so that a link swapped in
// after the check is refused. The error is the system's description.
Result<std::string> read_beneath(const WorkspaceFile& file,
                                 std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// Replaces the file atomically in its folder, opened beneath the root.
Status write_beneath(const WorkspaceFile& file, std::string_view content);

} // namespace tarn::workspace::files
