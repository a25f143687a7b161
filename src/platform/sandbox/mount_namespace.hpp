#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs/unique_fd.hpp"
#include "platform/sandbox/landlock.hpp"

// A private mount namespace for a launched program (bubblewrap): everything but its read-write
// grants is read-only, the withheld paths and the session bus are absent, /tmp, /dev and /proc
// are its own (or absent where only the grants show), and nothing in it outlives its first
// process.
namespace tarn::platform::sandbox {

struct NamespaceWords {
    std::vector<std::string> words;
    // The folders bound by descriptor, opened now: the program must find them, in this order,
    // after the replaced files' contents. bubblewrap closes each once it is bound.
    std::vector<fs::UniqueFd> folders;
};

// The bubblewrap words, through "--", that start a program in such a namespace. Each grant is
// opened now by its path, which must hold no link (as Landlock's grants), and bound by that
// descriptor, so a folder swapped for a link since the grant was resolved binds nothing; missing
// ones are skipped, so no mount point is ever made for them. `private_temp` becomes /tmp
// (keeping its own path too); without one /tmp is empty. The session bus and service manager
// sockets are masked, and so is the user's key agent's (key_agent.hpp) unless it is granted. A
// confinement that shows only its grants gets none of /, /dev, /proc or /tmp: its grants over an
// empty read-only root, with the root's links that lead into them (`private_temp` is not used
// then). The program reads from descriptor `first_passed` on the replaced files' contents, in
// their order, then the folders.
NamespaceWords mount_namespace_words(const std::filesystem::path& bubblewrap,
                                     const Confinement& confinement,
                                     const std::optional<std::filesystem::path>& private_temp,
                                     int first_passed);

} // namespace tarn::platform::sandbox
