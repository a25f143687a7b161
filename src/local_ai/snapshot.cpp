/*
 * Builds a record of each managed runtime's current state from several probes. They run from cheap
 * to costly and each depends on the one before: the binary must be installed before the port is
 * probed, and the port must answer before the process table is searched. Models, loaded models and
 * pid are gathered only for a server found to be ours. A probe that fails becomes an empty list, a
 * null or a fallback value, so the record can still be completed.
 */
#include "local_ai/snapshot.hpp"

#include <chrono>

#include "local_ai/http.hpp"
#include "local_ai/models.hpp"
#include "local_ai/ollama_payload.hpp"
#include "local_ai/ollama_settings.hpp"
#include "local_ai/paths.hpp"
#include "local_ai/pid_file.hpp"
#include "local_ai/process.hpp"
#include "platform/process/run_program.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::local_ai {

namespace {

namespace asio = boost::asio;
using platform::runtime::Runtime;
using namespace service_records;

// The contains test is needed because operator[] on a const JSON object must not be used with a
// missing key. A value that is not an object gives null as well.
Json value_or_null(const Json& object, const char* key) {
    return object.is_object() && object.contains(key) ? object[key] : Json(nullptr);
}

// A failed listing and a server without models both come back as an empty list; the caller cannot
// tell them apart.
asio::awaitable<std::vector<std::string>>
models_of_running(Runtime& runtime, LocalAIProviderType kind, const std::string& base_url) {
    const std::string label = kind == LocalAIProviderType::Mlx ? "MLX" : "Local AI";
    if (kind == LocalAIProviderType::Ollama) {
        auto models = co_await list_ollama_models(runtime, base_url);
        co_return models ? std::move(*models) : std::vector<std::string>{};
    }
    auto models = co_await list_openai_compatible_models(runtime, base_url, label);
    co_return models ? std::move(*models) : std::vector<std::string>{};
}

asio::awaitable<std::optional<std::string>> ollama_version(Runtime& runtime) {
    std::string path = "/api/version";
    auto answer = co_await fetch_ollama_json(runtime, path);
    if (answer && answer->is_object() && answer->contains("version") &&
        (*answer)["version"].is_string()) {
        co_return (*answer)["version"].get<std::string>();
    }
    co_return std::nullopt;
}

} // namespace

// An answer without a "models" array gives an empty array. Entries are not dropped: one that is
// not an object still yields a record, with null in all three fields.
Json loaded_models_of(const Json& ps_answer) {
    Json loaded = Json::array();
    const Json models = value_or_null(ps_answer, "models");
    if (!models.is_array()) {
        return loaded;
    }
    for (const auto& model : models) {
        // "name" wins whenever the key is present, even if its value is null; "model" is the
        // fallback only when the key is absent.
        const Json name = model.is_object() && model.contains("name")
                              ? model["name"]
                              : value_or_null(model, "model");
        loaded.push_back({{"context_length", value_or_null(model, "context_length")},
                          {"name", name},
                          {"size_vram", value_or_null(model, "size_vram")}});
    }
    return loaded;
}

std::optional<std::string> fetch_llamacpp_version() {
    const auto executable = get_llamacpp_binary_path();
    std::error_code error;
    (void)std::filesystem::status(executable, error);
    // status also sets the error for a path that does not exist, so a missing binary ends here and
    // no process is launched.
    if (error) {
        return std::nullopt;
    }
    const platform::process::HostCommand command{.program = executable.string(),
                                                 .arguments = {"--version"},
                                                 .streams = platform::process::Streams::Capture};
    // Runs a program and may block for up to three seconds, after which it is killed; coroutines
    // have to call this function through the blocking pool.
    auto ran = platform::process::run_program_within(command, std::chrono::seconds(3),
                                                     platform::process::PastLimit::Kill);
    // The order matters, as each test guards the next dereference: first whether the run gave a
    // result, then whether that result holds an outcome, then whether the program succeeded.
    if (!ran || !*ran || !(*ran)->success()) {
        return std::nullopt;
    }
    // Standard output is tried first, and standard error only if no version could be parsed from
    // it.
    if (auto version = parse_llamacpp_version_output(
            platform::text::replace_invalid_utf8((*ran)->standard_output))) {
        return version;
    }
    return parse_llamacpp_version_output(
        platform::text::replace_invalid_utf8((*ran)->standard_error));
}

asio::awaitable<bool> is_provider_service_reachable(Runtime& runtime, LocalAIProviderType kind) {
    switch (kind) {
    case LocalAIProviderType::Ollama:
        co_return co_await is_ollama_service_reachable(runtime);
    case LocalAIProviderType::Mlx:
        co_return false;
    case LocalAIProviderType::Llamacpp:
        break;
    }
    co_return co_await is_llamacpp_service_reachable(runtime);
}

// The answer comes from the process table, not the port, so a server of ours that has stopped
// answering still counts. The check may delete a stale pid file on the way.
asio::awaitable<bool> should_stop_managed_provider_for_update(Runtime& runtime,
                                                              LocalAIProviderType kind) {
    const auto executable = managed_binary_path_for_provider(kind);
    co_return co_await is_provider_managed_process_running(runtime, kind, executable);
}

asio::awaitable<ManagedServiceSnapshot>
managed_local_ai_service_snapshot(Runtime& runtime, LocalAIProviderType kind) {
    const auto info = managed_service_info_for_provider(kind);
    const bool ollama = kind == LocalAIProviderType::Ollama;
    const bool installed = is_provider_binary_installed(kind);
    // The short circuit skips the probe when nothing is installed. A foreign server on the port is
    // then not noticed, and the record reads not installed and stopped instead of a conflict.
    const bool reachable = installed && co_await is_provider_service_reachable(runtime, kind);
    const auto executable = managed_binary_path_for_provider(kind);
    // The port and the process table must agree. If the port answers and our executable runs, the
    // server is ours; if it answers and ours does not run, another server holds the port, which is
    // the conflict below. A process of ours that does not answer yet counts as not running here
    // and is reported as stopped.
    const bool running =
        reachable && co_await is_provider_managed_process_running(runtime, kind, executable);
    const bool conflict = reachable && !running;
    std::vector<std::string> models;
    // Awaited results are taken into locals first: g++ 12 destroys the temporaries of an
    // assignment from an await twice.
    if (running) {
        auto listed = co_await models_of_running(runtime, kind, info.base_url);
        models = std::move(listed);
    }
    std::optional<std::string> version;
    // Ollama is asked over HTTP, so its version is known only while it runs. The llama.cpp binary
    // is asked directly, so its version is available while the server is stopped too; that call
    // blocks and goes to the pool.
    if (ollama && running) {
        auto read = co_await ollama_version(runtime);
        version = std::move(read);
    } else if (kind == LocalAIProviderType::Llamacpp && installed) {
        auto read = co_await runtime.run_blocking([] { return fetch_llamacpp_version(); });
        version = std::move(read);
    }
    Json loaded = Json::array();
    if (ollama && running) {
        std::string path = "/api/ps";
        auto answer = co_await fetch_ollama_json(runtime, path);
        loaded = answer ? loaded_models_of(*answer) : Json::array();
    }
    // Read only after the process check above, which deletes a pid file naming a process that is
    // not ours. A server that runs without a pid file is still reported as running, with a null
    // pid.
    const auto pid = running ? read_managed_pid(managed_pid_path(kind)) : std::nullopt;

    ManagedServiceSnapshot snapshot;
    snapshot.id = info.id;
    snapshot.kind = info.kind;
    snapshot.name = info.name;
    snapshot.provider_type = std::string(kind_name(kind));
    snapshot.install_state = installed ? ManagedServiceInstallState::Installed
                                       : ManagedServiceInstallState::NotInstalled;
    // Running and conflict exclude each other, since a conflict requires that ours does not run.
    // The three outcomes pair up with the health below: running with healthy, error with
    // unhealthy, stopped with unknown.
    snapshot.runtime_state = running    ? ManagedServiceRuntimeState::Running
                             : conflict ? ManagedServiceRuntimeState::Error
                                        : ManagedServiceRuntimeState::Stopped;
    snapshot.health_state = running     ? ManagedServiceHealthState::Healthy
                            : reachable ? ManagedServiceHealthState::Unhealthy
                                        : ManagedServiceHealthState::Unknown;
    // The wish to run needs an installed binary as well as autostart, so a runtime that was never
    // installed is not shown as one that ought to be up.
    snapshot.desired_state = info.autostart && installed ? ManagedServiceDesiredState::Running
                                                         : ManagedServiceDesiredState::Stopped;
    snapshot.autostart = info.autostart;
    snapshot.managed = true;
    snapshot.runtime_mode = ManagedServiceRuntimeMode::Host;
    snapshot.consumer_scope = ManagedServiceConsumerScope::Both;
    snapshot.base_url = info.base_url;
    snapshot.health_url = info.health_url;
    snapshot.process_name = info.process_name;
    snapshot.install_path = info.install_path;
    snapshot.data_path = info.data_path;
    // The version just read takes precedence; the one from the static service info fills in when
    // none could be read.
    snapshot.version = version ? version : info.version;
    // Every action is offered, except the ones a server we did not start would answer.
    snapshot.capabilities = {.start = !conflict,
                             .stop = !conflict,
                             .restart = !conflict,
                             .remove = true,
                             .update = true,
                             .health_check = !conflict,
                             .configure = true};
    if (conflict) {
        // Set for a conflict only; failures of the other probes leave no message in the record.
        snapshot.last_error = local_ai_external_endpoint_conflict_message(kind);
    }
    snapshot.config = {
        {"base_url", info.base_url},
        {"engine", kind_name(kind)},
        {"host", "127.0.0.1"},
        {"models_path", info.data_path},
        {"provider_type", kind_name(kind)},
        {"runtime_settings", ollama ? json::write(load_ollama_runtime_settings()) : Json(nullptr)}};
    // The details without a field of their own go here, where a reader can tell a conflict from
    // other errors by its flag instead of by parsing the message.
    snapshot.metadata = {{"external_endpoint_conflict", conflict},
                         {"loaded_models", loaded},
                         {"models", models},
                         {"pid", pid ? Json(*pid) : Json(nullptr)},
                         {"source", "tarn_managed_runtime"},
                         {"supported", kind != LocalAIProviderType::Mlx}};
    co_return snapshot;
}

asio::awaitable<std::vector<ManagedServiceSnapshot>>
list_managed_local_ai_services(Runtime& runtime) {
    std::vector<ManagedServiceSnapshot> snapshots;
    // The kinds are observed one after another, so the time taken is the sum of their probes and
    // the result keeps the order of the supported kinds.
    for (const auto kind : supported_managed_local_ai_provider_types()) {
        auto snapshot = co_await managed_local_ai_service_snapshot(runtime, kind);
        snapshots.push_back(std::move(snapshot));
    }
    co_return snapshots;
}

} // namespace tarn::local_ai
