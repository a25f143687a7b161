#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "containers/runtime/container_runtime.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "policies/network/state.hpp"
#include "shell_sessions/jobs/manager.hpp"
#include "shell_sessions/output_events.hpp"
#include "shell_sessions/registry.hpp"
#include "shell_sessions/shell_run_request.hpp"
#include "workspace/tool_types.hpp"

namespace tarn::shell_sessions {

// The arguments of `container_exec`: a shell run in the container of agent `bot_id`.
struct ContainerExecRequest : ShellRunRequest {
    std::string bot_id;
};

// What `container_exec` works with; `runtime` runs the one-shot engine exec on its blocking pool.
struct ContainerExecServices {
    const containers::runtime::ContainerRuntime& containers;
    const policies::network::NetworkGuardState& network_guard;
    std::shared_ptr<ShellSessionManager> sessions;
    jobs::ShellJobManager& jobs;
    platform::runtime::Runtime& runtime;
    EventEmitter emit;
};

// Command `container_exec`: runs the line in the agent's container, in its persistent session
// "container:{bot}:{session}" with live output when a session id is given, else in a one-shot
// engine exec, or as a background job. Refusals and command failures are results with success
// false; the call fails with "No container for agent '{}'" and with session errors that are
// neither a time-out nor the shell ending under a started command.
boost::asio::awaitable<Result<workspace::ToolResult>>
container_exec(ContainerExecServices services, ContainerExecRequest request);

// Whether a session run's error becomes a failed result (a time-out, or the shell ending after
// the command began) rather than failing the call.
bool should_wrap_container_shell_error(std::string_view error);

} // namespace tarn::shell_sessions
