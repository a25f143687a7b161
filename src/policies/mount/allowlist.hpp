#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/record.hpp"

namespace tarn::policies::mount {

// A folder the agents may work in; the path "*" alone admits every path. `read_write` is read by
// the container mounts, not by the path checks.
struct AllowedRoot {
    std::string path;
    bool read_write = false;
    std::optional<std::string> description;
};

// Blocked patterns are plain text fragments matched without case, not globs.
struct MountAllowlist {
    std::vector<AllowedRoot> allowed_roots;
    std::vector<std::string> blocked_patterns;
};

inline constexpr std::string_view kManagedRootDescription = "Managed agent workspaces";

inline constexpr std::array<std::string_view, 8> kDefaultBlockedPatterns = {
    ".ssh", ".gnupg", ".aws", ".env", "credentials", "private_key", "id_rsa", "id_ed25519"};

// Only the managed root (writable) and the default patterns.
MountAllowlist initial_allowlist(const std::filesystem::path& managed_workspaces_root);

// Trims roots and patterns, drops empty and repeated ones (the first occurrence wins), turns
// blank descriptions into none and appends the managed root unless a root already names it.
MountAllowlist normalize_allowlist(MountAllowlist allowlist,
                                   const std::filesystem::path& managed_workspaces_root);

}  // namespace tarn::policies::mount

TARN_JSON_RECORD(tarn::policies::mount::AllowedRoot, path, read_write, description);
TARN_JSON_RECORD(tarn::policies::mount::MountAllowlist, allowed_roots, blocked_patterns);
