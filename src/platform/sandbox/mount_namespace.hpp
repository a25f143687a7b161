#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/sandbox/landlock.hpp"

// A private mount namespace for a launched program (bubblewrap): everything but its read-write
// grants is read-only, the withheld paths and the session bus are absent, /tmp, /dev and /proc
// are its own, and nothing in it outlives its first process.
namespace tarn::platform::sandbox {

// The bubblewrap words, through "--", that start a program in such a namespace. Grants are bound
// by their real paths, resolved now; missing paths are skipped, so no mount point is ever made
// for them. `private_temp` becomes /tmp (keeping its own path too); without one /tmp is empty.
// The session bus and service manager sockets are masked; the user's agent socket (SSH_AUTH_SOCK)
// stays reachable. Each replaced file that exists is shown with the content the program reads
// from descriptor `first_content` + its place in the list.
std::vector<std::string>
mount_namespace_words(const std::filesystem::path& bubblewrap, const Confinement& confinement,
                      const std::optional<std::filesystem::path>& private_temp, int first_content);

} // namespace tarn::platform::sandbox
