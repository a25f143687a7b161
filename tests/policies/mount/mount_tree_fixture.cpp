/*
 * Copies the built-in blocked patterns into an owning vector that an allowlist can be built from.
 */
#include "mount_tree_fixture.hpp"

#include "policies/mount/allowlist.hpp"

namespace tarn::policies::mount::testing {

std::vector<std::string> default_patterns() {
    return {kDefaultBlockedPatterns.begin(), kDefaultBlockedPatterns.end()};
}

} // namespace tarn::policies::mount::testing
