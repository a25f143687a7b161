#pragma once

#include <string>

#include "platform/result.hpp"
#include "policies/mount/allowlist.hpp"
#include "policies/mount/kept_places.hpp"

namespace tarn::policies::mount {

// The real folder `source` leads to now, when a container may be given it whole: it passes
// validate_workspace and is a folder that is not the filesystem root, does not hold the home
// folder, and neither is, lies in nor holds a kept place (`kept`, made for the agent's real
// workspace), one of the application's own folders, $XDG_RUNTIME_DIR, /run, /var/run, /proc, /sys
// or /dev; nor, for a read-write bind, an unwritable kept place or a program place. The engine
// is given the answer, not `source`, checked just before it runs.
// Errors: those of validate_workspace, and "Folder '{}' cannot be given to an agent's container:
// {}" with "it is not a folder", "it is the whole system or holds the home folder",
// "it is kept out of reach of agents", "it holds places kept out of reach of agents",
// "it is read-only to agents" or "it holds places that are read-only to agents".
Result<std::string> validate_bind_source(const std::string& source, bool read_write,
                                         const KeptPlaces& kept, const MountAllowlist& allowlist);

} // namespace tarn::policies::mount
