#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "platform/json/json.hpp"
#include "policies/mount/state.hpp"
#include "policies/network/state.hpp"
#include "shell_sessions/access_guard.hpp"
#include "shell_sessions/context_saver_hook.hpp"
#include "shell_sessions/jobs/manager.hpp"
#include "shell_sessions/output_events.hpp"
#include "shell_sessions/registry.hpp"
#include "shell_sessions/shell_run_request.hpp"
#include "workspace/tool_types.hpp"

namespace tarn::shell_sessions {

// The arguments of `tool_shell`: a shell run on the host, inside `workspace_root`.
struct ShellToolRequest : ShellRunRequest {
    bool context_saver_enabled = false;
    std::string workspace_root;
    std::optional<AccessRoots> access_roots;
    // Whether the shell may reach the user's key agent (SSH_AUTH_SOCK).
    bool key_agent = false;
    // The toolchain credential places (toolchain_credential_places) the user granted.
    std::vector<std::string> credentials = {};
};

// What `tool_shell` works with; `emit` sends one event to the interface.
struct ShellToolServices {
    const policies::mount::MountPolicyState& mount_policy;
    const policies::network::NetworkGuardState& network_guard;
    std::shared_ptr<ShellSessionManager> sessions;
    jobs::ShellJobManager& jobs;
    const ShellCommandRewriter& rewriter;
    EventEmitter emit;
};

inline constexpr std::uint64_t kDefaultShellTimeoutMs = 300'000;

// Command `tool_shell`: validates the workspace and working directory, runs the read-only,
// Zorazir Ovadi and path guards, then starts a background job or runs the command in a host
// session with live output, and answers with its changed files. Never an error: refusals and
// failures are results with success false.
boost::asio::awaitable<workspace::ToolResult> tool_shell(ShellToolServices services,
                                                                    ShellToolRequest request);

} // namespace tarn::shell_sessions
