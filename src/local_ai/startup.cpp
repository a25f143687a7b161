/*
 * Decides at application start whether to launch the managed llama.cpp server, and removes a
 * runtime's files on request. The launch is spawned in the background and passes a row of gates:
 * the saved service state, the installed binary, then at least one downloaded model. A closed gate
 * is logged and ends the attempt without an error, so startup goes on without the server. The
 * saved state can only hold a launch back; where none is stored, the answer is to start.
 */
#include "local_ai/startup.hpp"

#include <array>
#include <optional>

#include <fmt/format.h>

#include "database/sessions/openers.hpp"
#include "local_ai/llamacpp_runtime.hpp"
#include "local_ai/log.hpp"
#include "local_ai/models.hpp"
#include "local_ai/ollama_payload.hpp"
#include "local_ai/paths.hpp"
#include "platform/sqlite/row_reader.hpp"
#include "platform/sqlite/values.hpp"
#include "platform/try.hpp"

namespace tarn::local_ai {

namespace sqlite = platform::sqlite;

// Recognised by the text of the SQLite message, so the names here must stay in step with the query
// below. A database without the table or one of these columns then counts as having no saved
// state, not as a failure.
bool managed_services_table_is_unavailable(std::string_view error) {
    constexpr std::array<std::string_view, 3> kMissing{"no such table: managed_services",
                                                       "no such column: desired_state",
                                                       "no such column: autostart"};
    for (const auto missing : kMissing) {
        if (error.find(missing) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

Result<bool> should_start_managed_local_ai_on_app_start(const platform::shell::AppHandle& app,
                                                        LocalAIProviderType kind) {
    const std::string id = managed_service_info_for_provider(kind).id;
    TARN_TRY(connection, database::sessions::open_app_connection(app.paths(), {}));
    std::optional<bool> start;
    const Json values[] = {id};
    // The id is bound as ?1 and at most one row is read. Without a row the callback does not run
    // and start stays empty, which the last line turns into true.
    auto read = sqlite::for_each_row(
        connection, "SELECT desired_state, autostart FROM managed_services WHERE id = ?1 LIMIT 1",
        values, {},
        [&](const sqlite::RowReader& row) -> Status {
            const auto desired = row.text("desired_state");
            const auto autostart = row.integer("autostart");
            // An absent value never blocks the start. "running" with autostart 1 gives true, as do
            // two absent values; "running" with autostart 0 gives false, and so does "stopped"
            // with autostart 1.
            start = !(autostart && *autostart == 0) && (!desired || *desired == "running");
            return {};
        },
        1);
    if (!read) {
        if (managed_services_table_is_unavailable(read.error())) {
            return true;
        }
        return fail(fmt::format("Failed to read startup state for managed local AI service {}: {}",
                                id, read.error()));
    }
    return start.value_or(true);
}

boost::asio::awaitable<void> start_local_ai_service_if_ready(platform::shell::AppHandle app,
                                                             LocalAIProviderType kind) {
    auto decided = should_start_managed_local_ai_on_app_start(app, kind);
    if (!decided) {
        log_local_ai_warn(fmt::format("managed local AI startup skipped: {}", decided.error()));
        co_return;
    }
    if (!*decided) {
        log_local_ai_info(
            fmt::format("managed {} startup skipped by saved service state", kind_name(kind)));
        co_return;
    }
    // The two checks below look at local files only, so a setup that cannot work is logged as
    // information here, before the start is tried and could fail with a warning.
    if (!has_llamacpp_binary_installed()) {
        log_local_ai_info("managed LLaMA.cpp is not installed; skipping startup");
        co_return;
    }
    if (discover_llamacpp_models(get_llamacpp_models_dir()).empty()) {
        log_local_ai_info("managed LLaMA.cpp has no downloaded models; skipping startup");
        co_return;
    }
    auto started = co_await start_llamacpp_service(app.runtime());
    if (!started) {
        log_local_ai_warn(fmt::format("managed local AI startup skipped: {}", started.error()));
    }
}

// Deletes files only and stops no process, so a running server has to be stopped by the caller
// first. The pid file goes first, whatever the kind, and its removal may fail without consequence.
Status remove_local_ai_runtime_for_provider(LocalAIProviderType kind) {
    std::error_code ignored;
    std::filesystem::remove(managed_pid_path(kind), ignored);
    if (kind == LocalAIProviderType::Ollama) {
        return remove_ollama_runtime_files();
    }
    const auto folder =
        kind == LocalAIProviderType::Mlx ? get_mlx_bundle_dir_for_record() : get_llamacpp_dir();
    std::error_code error;
    // Nothing to remove counts as success, so the removal can be repeated.
    if (!std::filesystem::exists(folder, error)) {
        return {};
    }
    std::filesystem::remove_all(folder, error);
    if (error) {
        return fail(fmt::format("Failed to remove {} runtime: {}",
                                kind == LocalAIProviderType::Mlx ? "MLX" : "local AI",
                                error.message()));
    }
    return {};
}

void spawn_start_local_ai_service_on_app_start(const platform::shell::AppHandle& app) {
    // The handle is passed as a parameter and not captured. The lambda object is gone when this
    // statement ends, and captures would go with it, while a parameter is kept in the coroutine's
    // own frame until it finishes.
    app.runtime().spawn([](platform::shell::AppHandle handle) -> boost::asio::awaitable<void> {
        log_local_ai_info("checking managed local AI startup");
        co_await start_local_ai_service_if_ready(handle, LocalAIProviderType::Llamacpp);
    }(app));
}

} // namespace tarn::local_ai
