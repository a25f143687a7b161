/*
 * Runs one shell command on the host and packs the outcome, refusals included, into a tool result.
 * check_request turns the request into a CheckedRun holding the folder, the access roots and the
 * kernel grants, or gives the first reason to refuse. tool_shell then either hands that to the job
 * manager and answers with the job id, or runs the command in a session between two file listings.
 * The context saver changes only what is executed: the guards and both listings use the command as
 * requested.
 */
#include "shell_sessions/shell_tool.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/log/logger.hpp"
#include "platform/sandbox/confined_launch.hpp"
#include "platform/sandbox/key_agent.hpp"
#include "platform/time/bounded_wait.hpp"
#include "policies/mount/paths.hpp"
#include "policies/mount/validation.hpp"
#include "policies/shell_network_guard/block_message.hpp"
#include "shell_sessions/confinement_roots.hpp"
#include "shell_sessions/host_confinement.hpp"
#include "shell_sessions/markers.hpp"
#include "shell_sessions/sandbox_refusal.hpp"
#include "shell_sessions/snapshot.hpp"
#include "shell_sessions/tool_results.hpp"

namespace tarn::shell_sessions {

namespace {

namespace asio = boost::asio;
using workspace::ToolResult;

ToolResult refusal(std::string message) {
    return {false, std::move(message), std::nullopt};
}

// The guarded request, ready to run.
struct CheckedRun {
    std::string workspace;
    // Lies under one of `roots`; equals `workspace` when the request names no folder.
    std::string cwd;
    AccessRoots roots;
    // The roots as the kernel holds the shell to them.
    ConfinementRoots grants;
};

// The folders the user configured, where they really are: the workspace and the Allowed Folders.
std::vector<std::filesystem::path>
configured_folders(const std::string& workspace, const policies::mount::MountAllowlist& allowlist) {
    std::vector<std::filesystem::path> folders{workspace};
    for (const auto& root : allowlist.allowed_roots) {
        // "*" names no folder that could be resolved, so it adds nothing here.
        if (root.path == "*") {
            continue;
        }
        if (auto real = policies::mount::canonical_existing(root.path)) {
            folders.push_back(std::move(*real));
        }
    }
    return folders;
}

// The workspace is resolved first because the default folder, the default root and the configured
// folders are all built from it. The first failing check decides the message, and nothing has been
// started by then.
Result<CheckedRun> check_request(const ShellToolServices& services,
                                 const ShellToolRequest& request) {
    const auto allowlist = services.mount_policy.current_allowlist();
    TARN_TRY(workspace, policies::mount::validate_path_in_workspace(
                            ".", request.workspace_root, allowlist, true,
                            policies::mount::PathKind::Directory));
    std::string cwd = workspace;
    if (request.cwd) {
        TARN_TRY(checked,
                 policies::mount::validate_host_shell_cwd(*request.cwd, workspace, allowlist));
        cwd = std::move(checked);
    }
    // Without explicit roots the workspace is the single root, and it is writable.
    AccessRoots roots = request.access_roots.value_or(AccessRoots{{workspace, true}});
    const auto governing = find_access_root_for_path(roots, cwd);
    if (!governing) {
        return fail("Shell working directory is outside the configured directories");
    }
    // Only the root that holds the working directory is weighed here: a command that may write is
    // refused when started in a read-only root, even if another root is writable.
    if (shell_command_may_write(request.command) && !governing->read_write) {
        return fail("Shell command may write in a read-only directory");
    }
    if (auto blocked = policies::shell_network_guard::network_guard_shell_command_block_message(
            request.command, services.network_guard)) {
        return fail(std::move(*blocked));
    }
    // With Landlock active the kernel decides on reads outside the roots; without it the check of
    // the command text has to refuse them itself.
    const auto outside_reads = platform::sandbox::confinement_layers().landlock
                                   ? OutsideReads::LeftToKernel
                                   : OutsideReads::Refused;
    if (auto blocked = blocked_shell_command_path_message(request.command, cwd, allowlist, roots,
                                                          outside_reads)) {
        return fail(std::move(*blocked));
    }
    TARN_TRY(grants, fix_confinement_roots(roots, configured_folders(workspace, allowlist)));
    // A toolchain's credentials are granted by name alone, never by a folder root.
    std::erase_if(grants, [](const platform::sandbox::PathGrant& grant) {
        // A place without a path gives an empty optional, which equals no grant, so it removes
        // nothing.
        return std::ranges::any_of(toolchain_credential_places(), [&](std::string_view place) {
            return toolchain_credential_path(place) == grant.path;
        });
    });
    // Must follow the removal above, which would otherwise take these granted credentials out
    // again.
    for (const auto& place : request.credentials) {
        if (auto path = toolchain_credential_path(place)) {
            grants.push_back({std::move(*path), platform::sandbox::Access::Read});
        }
    }
    if (request.key_agent) {
        if (auto socket = platform::sandbox::key_agent_socket()) {
            grants.push_back({std::move(*socket), platform::sandbox::Access::Read});
        }
    }
    return CheckedRun{std::move(workspace), std::move(cwd), std::move(roots), std::move(grants)};
}

// A failed confined run the kernel kept out of a folder says which and where to allow it.
void add_sandbox_refusal_note(ShellCommandResult& run, const ConfinementRoots& grants) {
    // Without Landlock there is no kernel refusal to explain, and a successful run needs no note.
    if (run.success || !platform::sandbox::confinement_layers().landlock) {
        return;
    }
    if (auto note = sandbox_refusal_note(run.output, run.cwd, grants)) {
        run.output += "\n" + *note;
    }
}

} // namespace

// Both parameters are taken by value so that they live in the coroutine across its suspensions.
// The objects that `services` refers to must still outlive the run.
asio::awaitable<ToolResult> tool_shell(ShellToolServices services, ShellToolRequest request) {
    const auto timeout =
        platform::time::bounded_milliseconds(request.timeout_ms.value_or(kDefaultShellTimeoutMs));
    auto checked = check_request(services, request);
    if (!checked) {
        co_return refusal(std::move(checked.error()));
    }
    // A background job leaves here, so it gets no file listing, no context saver and no extra
    // environment. It is held to the same checked grants.
    if (request.run_in_background) {
        auto started = services.jobs.start_host_job(request.command, checked->cwd, {},
                                                    request.session_id.value_or("adhoc"),
                                                    services.sessions, checked->grants);
        if (!started) {
            co_return refusal(std::move(started.error()));
        }
        co_return background_job_started(*started);
    }

    std::optional<FileSnapshot> before;
    // Listing costs a walk of the writable roots, so it is done only for commands that may write.
    // If it fails, the command still runs and no changed files are reported.
    if (request.track_file_changes && shell_command_may_write(request.command)) {
        if (auto taken = collect_shell_file_change_snapshot_for_command(
                checked->workspace, checked->roots, request.command)) {
            before = std::move(*taken);
        }
    }

    // A run without a session id, or marked ephemeral, must not leave a session behind. It is
    // dropped after the command.
    const bool one_off = !request.session_id || request.ephemeral_session;
    const std::string session_id =
        request.session_id.value_or(fmt::format("adhoc-{}", new_marker_id()));
    // Only a lasting session is named to the rewriter; one-off runs pass none.
    const std::optional<std::string> stats_session_id =
        request.session_id && !request.ephemeral_session ? request.session_id : std::nullopt;

    std::string effective_command = request.command;
    EnvironmentPairs environment;
    std::optional<PreparedShellCommand> prepared;
    if (request.context_saver_enabled) {
        // There are three outcomes: an error is logged and the command runs as requested, an empty
        // value means there is nothing to rewrite, and a prepared command replaces the text and
        // brings its own environment.
        auto rewrite = services.rewriter.prepare(request.command, stats_session_id);
        if (!rewrite) {
            TARN_LOG_WARN("vesk_tarn_lib::commands::shell_tools", "[context-saver] {}",
                          rewrite.error());
        } else if (*rewrite) {
            prepared = std::move(**rewrite);
            effective_command = prepared->rewritten_command;
            environment = prepared->environment;
        }
    }

    auto live_output = live_output_events(services.emit, request.output_event_id);
    // What the rewritten command needs is added to a copy for this run; the checked grants stay as
    // they were.
    auto confined_to = checked->grants;
    if (prepared) {
        confined_to.insert(confined_to.end(), prepared->grants.begin(), prepared->grants.end());
    }
    auto run = co_await services.sessions->exec_host(session_id, effective_command, checked->cwd,
                                                     environment, timeout, live_output, nullptr,
                                                     confined_to);
    // Comes before the result is looked at, so a one-off session is dropped after a failed run
    // too.
    if (one_off) {
        co_await services.sessions->drop_session(ShellSessionManager::host_key(session_id));
    }
    if (run) {
        // Has to happen before the result is moved from below, since the note is appended to its
        // output.
        add_sandbox_refusal_note(*run, confined_to);
    }
    ToolResult result = run ? shell_session_result_to_tool_result(std::move(*run))
                            : refusal(std::move(run.error()));

    std::optional<Json> stats;
    if (prepared) {
        // Every prepared command is finished, whether or not the run succeeded.
        stats = services.rewriter.finish(*prepared);
    }
    std::optional<std::vector<std::string>> changed;
    if (before) {
        // The same requested command as for the first listing selects the same skipped
        // directories. With the rewritten text, whole directories could appear as new or gone.
        if (auto after = collect_shell_file_change_snapshot_for_command(
                checked->workspace, checked->roots, request.command)) {
            changed = collect_changed_shell_snapshot_files(*before, *after);
        }
    }
    result.metadata = tool_result_metadata(std::move(changed), stats);
    // A gap in the confinement is reported with failed runs as well, and creates the metadata
    // object when there was nothing else to report.
    if (auto gap = host_shell_confinement_gap()) {
        if (!result.metadata) {
            result.metadata = Json::object();
        }
        (*result.metadata)["sandbox"] = std::move(*gap);
    }
    co_return result;
}

} // namespace tarn::shell_sessions
