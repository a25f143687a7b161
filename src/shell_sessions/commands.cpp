/*
 * Binds the shell functions to named commands. The handlers that run or stop something look up
 * their services in the application state, read their arguments, await the function that does the
 * work and answer in JSON. A failed lookup or argument read returns early, so nothing has been
 * started by then. tool_shell and container_exec share one reader for the fields that describe a
 * run, so a change to it affects both.
 */
#include "shell_sessions/commands.hpp"

#include "commands/command_names.hpp"
#include "shell_sessions/cancel.hpp"
#include "shell_sessions/container_exec.hpp"
#include "shell_sessions/host_confinement.hpp"
#include "shell_sessions/jobs/job_tools.hpp"
#include "shell_sessions/shell_tool.hpp"

namespace tarn::shell_sessions {

namespace {

using namespace commands::names;

// An absent key becomes T{}: false for a bool, an empty list for a vector. A failed read is still
// returned as an error and not turned into the default.
template <class T> Result<T> flag(const Args& args, std::string_view key) {
    TARN_TRY(value, args.optional<T>(key));
    return value.value_or(T{});
}

// Sends a shell event to the interface.
EventEmitter interface_emitter(const platform::shell::AppHandle& app) {
    // The handle is captured by value because the emitter is moved into a coroutine with its
    // services and must not depend on the reference it was made from.
    return [app](const std::string& event, const Json& payload) { app.emit(event, payload); };
}

// Only the command is required. The directory, session id, timeout and event id stay optional, so
// the callee can tell an absent value from a given one; the three flags lose that difference and
// become false.
Result<ShellRunRequest> read_shell_run(const Args& args) {
    TARN_TRY(command, args.required<std::string>("command"));
    TARN_TRY(cwd, args.optional<std::string>("cwd"));
    TARN_TRY(session_id, args.optional<std::string>("sessionId"));
    TARN_TRY(timeout_ms, args.optional<std::uint64_t>("timeoutMs"));
    TARN_TRY(output_event_id, args.optional<std::string>("outputEventId"));
    TARN_TRY(ephemeral, flag<bool>(args, "ephemeralSession"));
    TARN_TRY(track, flag<bool>(args, "trackFileChanges"));
    TARN_TRY(background, flag<bool>(args, "runInBackground"));
    // The values are matched by position. The three bools at the end would still compile if
    // swapped, so their order must follow the members of ShellRunRequest.
    return ShellRunRequest{std::move(command),
                           std::move(cwd),
                           std::move(session_id),
                           timeout_ms,
                           std::move(output_event_id),
                           ephemeral,
                           track,
                           background};
}

Result<ShellToolRequest> read_shell_request(const Args& args) {
    TARN_TRY(run, read_shell_run(args));
    TARN_TRY(context_saver, flag<bool>(args, "contextSaverEnabled"));
    TARN_TRY(workspace_root, args.required<std::string>("workspaceRoot"));
    // Kept as an optional, so an absent list stays distinct from an empty one; for the credentials
    // below both become an empty list.
    TARN_TRY(access_roots, args.optional<AccessRoots>("accessRoots"));
    TARN_TRY(key_agent, flag<bool>(args, "keyAgent"));
    TARN_TRY(credentials, flag<std::vector<std::string>>(args, "credentials"));
    return ShellToolRequest{std::move(run),          context_saver, std::move(workspace_root),
                            std::move(access_roots), key_agent,     std::move(credentials)};
}

Result<ContainerExecRequest> read_container_exec_request(const Args& args) {
    TARN_TRY(bot_id, args.required<std::string>("botId"));
    TARN_TRY(run, read_shell_run(args));
    return ContainerExecRequest{std::move(run), std::move(bot_id)};
}

// Args is taken by value so that the coroutine frame holds its own copy across every suspension.
boost::asio::awaitable<CommandResult> container_exec_command(Args args) {
    TARN_CO_TRY(containers, args.state<containers::runtime::ContainerRuntime>("containerRuntime"));
    TARN_CO_TRY(network_guard,
                args.state<policies::network::NetworkGuardState>("networkGuardState"));
    TARN_CO_TRY(sessions, args.state<ShellSessionManager>("shellSessions"));
    TARN_CO_TRY(jobs, args.state<jobs::ShellJobManager>("shellJobs"));
    TARN_CO_TRY(request, read_container_exec_request(args));
    ContainerExecServices services{
        *containers, *network_guard,       sessions,
        *jobs,       args.app().runtime(), interface_emitter(args.app())};
    auto result = co_await container_exec(std::move(services), std::move(request));
    // A failure from container_exec becomes the failure of the command; only a success is written
    // as JSON.
    TARN_CO_TRY(answer, std::move(result));
    co_return json::write(answer);
}

} // namespace

void add_commands(commands::Registry& registry) {
    // The handler lambdas capture nothing. Captures of a coroutine lambda live in the closure
    // object and not in the coroutine frame, so they could dangle after a suspension; what a
    // handler needs must come through its by-value Args.
    registry.add_async("tool_shell", [](Args args) -> boost::asio::awaitable<CommandResult> {
        TARN_CO_TRY(rewriter, args.state<ShellCommandRewriter>("contextSaver"));
        TARN_CO_TRY(mount_policy,
                    args.state<policies::mount::MountPolicyState>("mountPolicyState"));
        TARN_CO_TRY(network_guard,
                    args.state<policies::network::NetworkGuardState>("networkGuardState"));
        TARN_CO_TRY(sessions, args.state<ShellSessionManager>("shellSessions"));
        TARN_CO_TRY(jobs, args.state<jobs::ShellJobManager>("shellJobs"));
        // Services are looked up before the arguments are read, so a missing service is reported
        // ahead of a bad argument. The job and cancel handlers below read their arguments first.
        TARN_CO_TRY(request, read_shell_request(args));
        ShellToolServices services{*mount_policy, *network_guard, sessions,
                                   *jobs,         *rewriter,      interface_emitter(args.app())};
        auto result = co_await tool_shell(std::move(services), std::move(request));
        co_return json::write(result);
    });
    registry.add_sync("sandbox_toolchain_credentials", [](const Args&) -> CommandResult {
        Json places = Json::array();
        for (const auto place : toolchain_credential_places()) {
            places.push_back(std::string(place));
        }
        return places;
    });
    registry.add_async("container_exec", container_exec_command);
    registry.add_async("tool_shell_job_output",
                       [](Args args) -> boost::asio::awaitable<CommandResult> {
                           TARN_CO_TRY(job_id, args.required<std::string>("jobId"));
                           TARN_CO_TRY(jobs, args.state<jobs::ShellJobManager>("shellJobs"));
                           // Nothing is awaited here; the co_return alone makes this lambda a
                           // coroutine, as add_async expects.
                           co_return json::write(jobs::tool_shell_job_output(*jobs, job_id));
                       });
    registry.add_async(
        "tool_shell_job_kill", [](Args args) -> boost::asio::awaitable<CommandResult> {
            TARN_CO_TRY(job_id, args.required<std::string>("jobId"));
            TARN_CO_TRY(jobs, args.state<jobs::ShellJobManager>("shellJobs"));
            TARN_CO_TRY(sessions, args.state<ShellSessionManager>("shellSessions"));
            auto result = co_await jobs::tool_shell_job_kill(*jobs, *sessions, job_id);
            co_return json::write(result);
        });
    registry.add_async("cancel_shell_session",
                       [](Args args) -> boost::asio::awaitable<CommandResult> {
                           TARN_CO_TRY(session_id, args.required<std::string>("sessionId"));
                           TARN_CO_TRY(bot_id, args.optional<std::string>("botId"));
                           TARN_CO_TRY(sessions, args.state<ShellSessionManager>("shellSessions"));
                           TARN_CO_TRY(jobs, args.state<jobs::ShellJobManager>("shellJobs"));
                           co_await cancel_shell_session(*sessions, *jobs, session_id, bot_id);
                           // The cancel function returns no value, so success is answered with
                           // JSON null.
                           co_return Json(nullptr);
                       });
}

} // namespace tarn::shell_sessions
