#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/fs/unique_fd.hpp"

namespace tarn::platform::fs {

template <class T> using SysResult = std::expected<T, std::error_code>;

// An O_PATH descriptor of a folder that later opens are held beneath.
SysResult<UniqueFd> open_root(const std::filesystem::path& folder);

// Opens `relative` (a resolved path below the root: no "..", no links) beneath `root`, refusing
// any link or ".." met on the way, so a link swapped in after the path was checked cannot lead
// elsewhere. Uses openat2 (RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_SYMLINKS), or a
// walk of O_NOFOLLOW opens where the kernel lacks it. An empty `relative` opens the root itself.
// A link in the last place fails with ELOOP, unless `flags` holds O_PATH | O_NOFOLLOW.
SysResult<UniqueFd> open_beneath(int root, const std::filesystem::path& relative, int flags,
                                 mode_t mode = 0);

// The walk open_beneath falls back on; callers use open_beneath.
SysResult<UniqueFd> open_beneath_by_walk(int root, const std::filesystem::path& relative, int flags,
                                         mode_t mode = 0);

// The folder holding the last name of `relative`, opened beneath `root`, and that name; for acts
// on an entry itself (lstat, unlink, rename, mkdir, replacing writes).
struct EntryBeneath {
    UniqueFd folder;
    std::string name;
};
SysResult<EntryBeneath> open_parent_beneath(int root, const std::filesystem::path& relative);

// Creates every missing folder of `relative` beneath `root` with `mode`, never following a link;
// answers an O_PATH descriptor of the last one.
SysResult<UniqueFd> make_directories_beneath(int root, const std::filesystem::path& relative,
                                             mode_t mode);

// The same three, opening the root folder `root` first.
SysResult<UniqueFd> open_beneath(const std::filesystem::path& root,
                                 const std::filesystem::path& relative, int flags, mode_t mode = 0);
SysResult<EntryBeneath> open_parent_beneath(const std::filesystem::path& root,
                                            const std::filesystem::path& relative);
SysResult<UniqueFd> make_directories_beneath(const std::filesystem::path& root,
                                             const std::filesystem::path& relative, mode_t mode);

// Removes `name` inside `folder` with everything below it, never following a link.
std::error_code remove_tree_at(int folder, const std::string& name);

} // namespace tarn::platform::fs
