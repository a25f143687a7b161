#include "shell_sessions/container_exec.hpp"

#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "containers/files/container_paths.hpp"
#include "containers/files/exec_runner.hpp"
#include "platform/time/bounded_wait.hpp"
#include "policies/shell_network_guard/block_message.hpp"
#include "shell_sessions/access_guard.hpp"
#include "shell_sessions/markers.hpp"
#include "shell_sessions/snapshot.hpp"
#include "shell_sessions/tool_results.hpp"

namespace tarn::shell_sessions {

namespace {

namespace asio = boost::asio;
using workspace::ToolResult;
using containers::runtime::ContainerInfo;

constexpr std::uint64_t kDefaultTimeoutMs = 300'000;

ToolResult failed(std::string output) {
    return {false, std::move(output), std::nullopt};
}

// The workspace read-write, then every mount with its own access.
AccessRoots snapshot_roots(const ContainerInfo& container) {
    AccessRoots roots{{container.workspace_host, true}};
    for (const auto& mount : container.mounts) {
        roots.push_back({mount.host_path, !mount.readonly});
    }
    return roots;
}

std::string container_workdir(const ContainerInfo& container,
                              const std::optional<std::string>& cwd) {
    return cwd ? containers::files::rebase_container_path(*cwd, container.workspace_host,
                                                          container.mounts)
               : container.workspace_container;
}

// The files a foreground run changed on the host side of the workspace and mounts.
class ChangeTracker {
public:
    ChangeTracker(const ContainerInfo& container, const ContainerExecRequest& request)
        : workspace_(container.workspace_host), roots_(snapshot_roots(container)),
          command_(request.command) {
        if (request.track_file_changes && shell_command_may_write(request.command)) {
            if (auto taken =
                    collect_shell_file_change_snapshot_for_command(workspace_, roots_, command_)) {
                before_ = std::move(*taken);
            }
        }
    }

    std::optional<Json> metadata() const {
        std::optional<std::vector<std::string>> changed;
        if (before_) {
            if (auto after =
                    collect_shell_file_change_snapshot_for_command(workspace_, roots_, command_)) {
                changed = collect_changed_shell_snapshot_files(*before_, *after);
            }
        }
        return tool_result_metadata(std::move(changed), std::nullopt);
    }

private:
    std::string workspace_;
    AccessRoots roots_;
    std::string command_;
    std::optional<FileSnapshot> before_;
};

ToolResult start_background(const ContainerExecServices& services,
                            const ContainerExecRequest& request, const ContainerInfo& container) {
    auto started = services.jobs.start_container_job(
        request.command, container_workdir(container, request.cwd), request.bot_id,
        container.runtime_bin, container.container_name, request.session_id.value_or("adhoc"),
        services.sessions);
    return started ? background_job_started(*started) : failed(std::move(started.error()));
}

asio::awaitable<Result<ToolResult>> run_in_session(const ContainerExecServices& services,
                                                   const ContainerExecRequest& request,
                                                   const ContainerInfo& container,
                                                   std::chrono::milliseconds timeout) {
    const std::string& session_id = *request.session_id;
    const std::string workdir = container_workdir(container, request.cwd);
    auto live_output = live_output_events(services.emit, request.output_event_id);
    auto run = co_await services.sessions->exec_container(
        request.bot_id, session_id, container.runtime_bin, container.container_name,
        request.command, workdir, timeout, live_output);
    if (request.ephemeral_session) {
        std::string key = ShellSessionManager::container_key(request.bot_id, session_id);
        co_await services.sessions->drop_session(std::move(key));
    }
    if (!run) {
        if (!should_wrap_container_shell_error(run.error())) {
            co_return fail(std::move(run.error()));
        }
        co_return failed(std::move(run.error()));
    }
    co_return shell_session_result_to_tool_result(std::move(*run));
}

asio::awaitable<Result<ToolResult>> run_one_shot(const ContainerExecServices& services,
                                                 const ContainerExecRequest& request,
                                                 const ContainerInfo& container,
                                                 std::chrono::milliseconds timeout) {
    auto run = co_await services.runtime.run_blocking([&container, &request, &timeout] {
        return containers::files::exec_command_in_container(container, request.command, request.cwd,
                                                            timeout);
    });
    co_return run;
}

} // namespace

asio::awaitable<Result<ToolResult>> container_exec(ContainerExecServices services,
                                                   ContainerExecRequest request) {
    if (auto blocked = policies::shell_network_guard::network_guard_shell_command_block_message(
            request.command, services.network_guard)) {
        co_return failed(std::move(*blocked));
    }
    const auto container = services.containers.get_container_info(request.bot_id);
    if (!container) {
        co_return fail(fmt::format("No container for agent '{}'", request.bot_id));
    }
    if (request.run_in_background) {
        co_return start_background(services, request, *container);
    }
    const ChangeTracker changes(*container, request);
    const auto timeout =
        platform::time::bounded_milliseconds(request.timeout_ms.value_or(kDefaultTimeoutMs));
    Result<ToolResult> result;
    if (request.session_id) {
        result = co_await run_in_session(services, request, *container, timeout);
    } else {
        result = co_await run_one_shot(services, request, *container, timeout);
    }
    TARN_CO_TRY(answer, std::move(result));
    answer.metadata = changes.metadata();
    co_return answer;
}

bool should_wrap_container_shell_error(std::string_view error) {
    constexpr std::string_view kTimedOut = "Command timed out after ";
    if (error.size() < kTimedOut.size()) {
        return false;
    }
    if (error.starts_with(kTimedOut)) {
        return true;
    }
    return error.find("shell session exited unexpectedly before completing command") !=
               std::string_view::npos &&
           error.find(kStartMarkerPrefix) != std::string_view::npos;
}

} // namespace tarn::shell_sessions
