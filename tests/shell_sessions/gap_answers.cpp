/*
 * Plays a whole `tool_shell` round inside a child process: it notes the confinement gap, sets up
 * an app with mount and network policies, allows the workspace, runs the named commands in order
 * and writes the collected answers as one JSON file. Both environment variables must be set before
 * it runs.
 */
#include "gap_answers.hpp"

#include <cstdlib>

#include "app/resources.hpp"
#include "policies/mount/setup.hpp"
#include "policies/mount/state.hpp"
#include "policies/network/setup.hpp"
#include "shell_sessions/host_confinement.hpp"
#include "shell_sessions/registry.hpp"
#include "shell_sessions/setup.hpp"
#include "support/command_harness.hpp"
#include "support/files.hpp"

namespace tarn::shell_sessions::testing {

int write_gap_answers(const std::vector<std::pair<std::string, std::string>>& calls,
                      const std::string& session_id) {
    const std::string workspace = std::getenv(kWorkspaceVariable);
    Json answers;
    const auto gap = host_shell_confinement_gap();
    // The key is present even without a gap, holding an empty Json value then.
    answers["gap"] = gap ? Json(*gap) : Json();
    {
        tarn::testing::CommandHarness harness;
        // A failed registration ends the child with 3 before the answers file is written.
        if (!policies::mount::register_mount_policy(harness.app()) ||
            !policies::network::register_network_guard(harness.app(),
                                                       app::network_guard_bundle_json())) {
            return 3;
        }
        register_shell_services(harness.app());
        auto policy = harness.app().state<policies::mount::MountPolicyState>();
        auto allowlist = policy->current_allowlist();
        // The workspace is appended to a copy of the current list, so roots already allowed stay
        // allowed when the copy replaces it.
        allowlist.allowed_roots.push_back({workspace, true, std::nullopt});
        policy->replace_allowlist(allowlist);
        // The calls share one session id, so a later command meets the shell state an earlier one
        // left. A call named "gap" would overwrite the note above.
        for (const auto& [name, command] : calls) {
            answers[name] = harness
                                .call("tool_shell", {{"command", command},
                                                     {"sessionId", session_id},
                                                     {"workspaceRoot", workspace}})
                                .value;
        }
        // The drop runs on the harness's own runtime, so it has to finish before this scope
        // destroys the harness.
        harness.app().runtime().block_on(
            harness.app().state<ShellSessionManager>()->drop_sessions_with_prefix(""));
    }
    tarn::testing::write_file(std::getenv(kAnswersVariable), answers.dump());
    return 0;
}

} // namespace tarn::shell_sessions::testing
