/*
 * Carries out actions on the local model servers and reports the resulting state. A control call
 * first looks for a foreign server on the port, then notes whether the managed server runs,
 * performs the action, takes a new snapshot and adjusts it to what was asked. The order matters:
 * the conflict check has to precede any change, and the running state has to be read before an
 * update can alter it. An error from the action ends the call without a snapshot. Update is also
 * callable on its own and does its own restarting and recovery.
 */
#include "managed_services/local_ai_actions.hpp"

#include <fmt/format.h>

#include "local_ai/install.hpp"
#include "local_ai/log.hpp"
#include "local_ai/ollama_payload.hpp"
#include "local_ai/paths.hpp"
#include "local_ai/process.hpp"
#include "local_ai/progress.hpp"
#include "local_ai/service_control.hpp"
#include "local_ai/snapshot.hpp"
#include "local_ai/startup.hpp"
#include "platform/try.hpp"

namespace tarn::managed_services {

using service_records::ManagedServiceAction;
using service_records::ManagedServiceControlResult;
using service_records::ManagedServiceDesiredState;
using service_records::ManagedServiceHealthState;
using service_records::ManagedServiceInstallState;
using service_records::ManagedServiceRuntimeState;
using service_records::ManagedServiceSnapshot;

namespace {

namespace asio = boost::asio;
using local_ai::LocalAIProviderType;
using platform::runtime::Runtime;

// Looks for the process by the path of the managed binary. This is what tells our server from
// another one answering on the same port, which a reachability check alone cannot do.
asio::awaitable<bool> managed_process_running(Runtime& runtime, LocalAIProviderType kind) {
    co_return co_await local_ai::is_provider_managed_process_running(
        runtime, kind, local_ai::managed_binary_path_for_provider(kind));
}

// A server the program did not start answers on the runtime's port. Awaited values go into
// locals first: g++ 12 mishandles an await inside a condition.
asio::awaitable<bool> has_external_endpoint_conflict(Runtime& runtime, LocalAIProviderType kind) {
    // Without an installed binary no conflict is reported and the port is not probed, so the
    // action goes ahead and gives its own result.
    if (!local_ai::is_provider_binary_installed(kind)) {
        co_return false;
    }
    const bool reachable = co_await local_ai::is_provider_service_reachable(runtime, kind);
    if (!reachable) {
        co_return false;
    }
    const bool ours = co_await managed_process_running(runtime, kind);
    // Reached only when something answers. With our process running the result is false and the
    // action may proceed; with no such process the answer came from elsewhere, so the result is
    // true.
    co_return !ours;
}

// Remove, Update and Cancel are left out, so a runtime can still be uninstalled or updated while a
// foreign server holds the port.
bool checks_for_conflict(ManagedServiceAction action) {
    return action == ManagedServiceAction::Start || action == ManagedServiceAction::Stop ||
           action == ManagedServiceAction::Restart || action == ManagedServiceAction::HealthCheck;
}

asio::awaitable<Status> health_check(Runtime& runtime, LocalAIProviderType kind) {
    // The three checks form a chain: binary installed, port answering, process ours. Each runs
    // only if the one before it passed, and a failure at any step gives the same message. For
    // example, an installed binary whose port is silent fails without a process lookup.
    bool answers = local_ai::is_provider_binary_installed(kind);
    if (answers) {
        answers = co_await local_ai::is_provider_service_reachable(runtime, kind);
    }
    if (answers) {
        answers = co_await managed_process_running(runtime, kind);
    }
    if (!answers) {
        co_return fail("Health check could not reach the service.");
    }
    co_return Status{};
}

asio::awaitable<Status> remove_runtime(Runtime& runtime, LocalAIProviderType kind) {
    bool running = false;
    if (local_ai::is_provider_binary_installed(kind)) {
        running = co_await managed_process_running(runtime, kind);
    }
    if (running) {
        // The server has to stop before its files are removed. If stopping fails, the error
        // returns here and the runtime stays installed.
        TARN_CO_CHECK(co_await local_ai::stop_local_ai_service_for_provider(runtime, kind));
    }
    // Also reached when the binary is absent or idle, so a leftover pid file is still cleared.
    co_return local_ai::remove_local_ai_runtime_for_provider(kind);
}

// The outcome text of a successful action.
asio::awaitable<Result<std::string>> act(const platform::shell::AppHandle& app,
                                         LocalAIProviderType kind, ManagedServiceAction action) {
    auto& runtime = app.runtime();
    switch (action) {
    case ManagedServiceAction::Start:
        TARN_CO_CHECK(co_await local_ai::start_local_ai_service_for_provider(runtime, kind));
        co_return std::string("Service started.");
    case ManagedServiceAction::Stop:
        TARN_CO_CHECK(co_await local_ai::stop_local_ai_service_for_provider(runtime, kind));
        co_return std::string("Service stopped.");
    case ManagedServiceAction::Restart:
        TARN_CO_CHECK(co_await local_ai::restart_local_ai_service_for_provider(runtime, kind));
        co_return std::string("Service restarted.");
    case ManagedServiceAction::Remove:
        TARN_CO_CHECK(co_await remove_runtime(runtime, kind));
        co_return std::string("Runtime uninstalled. Models were kept.");
    case ManagedServiceAction::Update:
        // No start is needed here, because the update itself restarts a server that was running.
        TARN_CO_CHECK(co_await update_local_ai_runtime_for_provider(app, kind));
        co_return std::string("Latest runtime installed.");
    case ManagedServiceAction::HealthCheck:
        TARN_CO_CHECK(co_await health_check(runtime, kind));
        co_return std::string("Health check passed.");
    case ManagedServiceAction::Cancel:
        // Leaves the switch for the failure below; the other actions return from their own case.
        break;
    }
    co_return fail("Local AI has nothing to stop from here.");
}

// The runtime's snapshot with the state the action has just asked for.
ManagedServiceSnapshot corrected(ManagedServiceSnapshot snapshot, ManagedServiceAction action,
                                 bool was_running) {
    // Start, Restart, Stop and Update change only the desired state, and the runtime and health
    // states stay as the snapshot reported them. Remove overwrites the install, runtime and health
    // states as well, so nothing read from the snapshot can show a removed runtime as present or
    // running.
    switch (action) {
    case ManagedServiceAction::Start:
    case ManagedServiceAction::Restart:
        snapshot.desired_state = ManagedServiceDesiredState::Running;
        break;
    case ManagedServiceAction::Stop:
        snapshot.desired_state = ManagedServiceDesiredState::Stopped;
        break;
    case ManagedServiceAction::Remove:
        snapshot.install_state = ManagedServiceInstallState::NotInstalled;
        snapshot.runtime_state = ManagedServiceRuntimeState::Stopped;
        snapshot.health_state = ManagedServiceHealthState::Unknown;
        snapshot.desired_state = ManagedServiceDesiredState::Stopped;
        break;
    case ManagedServiceAction::Update:
        // An update restores the earlier situation: a server that ran before is wanted running,
        // and one that was idle stays stopped.
        snapshot.desired_state =
            was_running ? ManagedServiceDesiredState::Running : ManagedServiceDesiredState::Stopped;
        break;
    case ManagedServiceAction::HealthCheck:
    case ManagedServiceAction::Cancel:
        break;
    }
    return snapshot;
}

} // namespace

asio::awaitable<Status> update_local_ai_runtime_for_provider(platform::shell::AppHandle app,
                                                             LocalAIProviderType kind) {
    auto& runtime = app.runtime();
    // Has to be read before the install, since afterwards it would no longer tell whether the
    // server ran beforehand.
    const bool was_running =
        co_await local_ai::should_stop_managed_provider_for_update(runtime, kind);
    // Captures the app handle by value, so the sink does not depend on this function's parameter.
    const local_ai::ProgressSink progress = [app](const Json& payload) {
        app.emit(local_ai::kProgressEvent, payload);
    };
    auto installed =
        co_await local_ai::install_local_ai_runtime_for_provider(runtime, progress, kind, true);
    if (installed) {
        if (was_running) {
            // If this start fails, its error becomes the result of the update even though the new
            // runtime is already installed.
            TARN_CO_CHECK(co_await local_ai::start_local_ai_service_for_provider(runtime, kind));
        }
        co_return Status{};
    }
    // Starts as true so that an idle server is never started by a failed update. With was_running
    // false it stays true and the recovery is skipped; with was_running true and a silent port it
    // becomes false and one start is tried.
    bool still_answers = true;
    if (was_running) {
        still_answers = co_await local_ai::is_provider_service_reachable(runtime, kind);
    }
    if (!still_answers) {
        auto restarted = co_await local_ai::start_local_ai_service_for_provider(runtime, kind);
        if (!restarted) {
            // Only logged, because the caller should receive the install error that caused the
            // trouble, not this later one.
            local_ai::log_local_ai_warn(
                fmt::format("failed to restart previous local AI runtime after update error: {}",
                            restarted.error()));
        }
    }
    co_return fail(installed.error());
}

asio::awaitable<Result<ManagedServiceControlResult>>
control_managed_local_ai_service(platform::shell::AppHandle app, std::string service_id,
                                 LocalAIProviderType kind, ManagedServiceAction action) {
    auto& runtime = app.runtime();
    if (checks_for_conflict(action)) {
        const bool conflict = co_await has_external_endpoint_conflict(runtime, kind);
        if (conflict) {
            co_return fail(local_ai::local_ai_external_endpoint_conflict_message(kind));
        }
    }
    // Read before the action for the sake of Update, whose desired state in the final snapshot
    // depends on it.
    const bool was_running =
        co_await local_ai::should_stop_managed_provider_for_update(runtime, kind);
    // A failed action returns its error here, so a result with a snapshot always belongs to an
    // action that succeeded.
    TARN_CO_TRY(message, co_await act(app, kind, action));
    auto snapshot = co_await local_ai::managed_local_ai_service_snapshot(runtime, kind);
    co_return ManagedServiceControlResult{
        .service_id = std::move(service_id),
        .action = action,
        .provider_type = json::write(kind).get<std::string>(),
        .message = std::move(message),
        .service = corrected(std::move(snapshot), action, was_running),
    };
}

} // namespace tarn::managed_services
