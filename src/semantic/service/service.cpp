/*
 * Reports on, refreshes, updates and removes semantic search as a whole, judging it by the model
 * bundle on disk and by the history and memory index domains. update_service() is the entry for
 * changes: it picks between refreshing the indexes and the install function passed in, then turns
 * the typed error into plain message text. Cancelling works through a shared flag, which
 * cancel_update() sets and the running update notices at its next check. Status and health checks
 * validate the bundle first and look at the indexes only if it passes.
 */
#include "semantic/service/service.hpp"

#include <system_error>

#include <fmt/format.h>

#include "local_ai/paths.hpp"
#include "platform/text/utf8.hpp"
#include "semantic/embeddings/bundle.hpp"
#include "semantic/embeddings/runtime.hpp"
#include "semantic/history_index/reindex.hpp"
#include "semantic/index/progress.hpp"
#include "semantic/memory/reindex.hpp"

namespace tarn::semantic::service {

namespace {

namespace asio = boost::asio;
using Code = SemanticSearchErrorCode;
using index::SemanticDomain;

// A folder that doesn't exist counts as removed, so removing twice still succeeds.
Status remove_tree(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::exists(folder, error)) {
        return {};
    }
    std::filesystem::remove_all(folder, error);
    if (error) {
        return fail(fmt::format("Could not remove Semantic Search: {}", error.message()));
    }
    return {};
}

} // namespace

asio::awaitable<ServiceStatus> service_status(const AppHandle& app) {
    const auto bundle_dir = embeddings::default_model_dir();
    if (auto valid = embeddings::validate_bundle_at(bundle_dir); !valid) {
        std::error_code error;
        // Validation also fails when nothing was ever installed. Without a folder the default
        // status, NotInstalled and Unknown, is the answer; a folder that exists but doesn't
        // validate is reported as an error.
        if (!std::filesystem::exists(bundle_dir, error)) {
            co_return ServiceStatus{};
        }
        co_return ServiceStatus{InstallState::Error, HealthState::Unhealthy, false,
                                std::move(valid.error().message)};
    }
    SemanticDomain history_domain = SemanticDomain::history();
    SemanticDomain memory_domain = SemanticDomain::memory();
    // Both domains are checked even if the first fails, but only one message can be shown, and a
    // history failure takes precedence over a memory one.
    auto history = co_await index::health_check_domain(app, std::move(history_domain));
    auto memory = co_await index::health_check_domain(app, std::move(memory_domain));
    if (history && memory) {
        co_return ServiceStatus{InstallState::Installed, HealthState::Healthy, true, std::nullopt};
    }
    co_return ServiceStatus{InstallState::Installed, HealthState::Unhealthy, false,
                            !history ? history.error().message : memory.error().message};
}

asio::awaitable<Result<std::string>> health_check_service(const AppHandle& app) {
    if (auto valid = embeddings::validate_bundle_at(embeddings::default_model_dir()); !valid) {
        co_return fail(std::move(valid.error().message));
    }
    // Stops at the first domain that fails, unlike service_status(), which asks both.
    for (const SemanticDomain& domain : {SemanticDomain::history(), SemanticDomain::memory()}) {
        auto version = co_await index::health_check_domain(app, domain);
        if (!version) {
            co_return fail(std::move(version.error().message));
        }
        // An answer holding nothing but whitespace is no version, so it counts as a failed check.
        if (platform::text::trim_unicode_whitespace(*version).empty()) {
            co_return fail("Semantic Search could not check local search.");
        }
    }
    co_return std::string("Semantic Search is ready.");
}

Result<std::string> remove_service(const AppHandle& app) {
    TARN_CHECK(remove_tree(local_ai::get_app_state_dir() / "semantic-search"));
    TARN_TRY(root, index::index_root_dir(app.paths()));
    TARN_CHECK(remove_tree(root));
    // The runtime cache lives in memory, so deleting the files alone would leave it in place.
    embeddings::clear_runtime_cache();
    return std::string("Semantic Search removed.");
}

std::string cancel_update(const AppHandle& app) {
    index::request_cancel();
    // This only announces the stop. The update itself ends later, when it reaches a check, and
    // update_service() then sends the closing "cancel" event with fraction 1.
    index::emit_progress(app, "cancel", "Stopping search update", 0);
    return "Search update will stop.";
}

SemanticTask<void> refresh_semantic_indexes(const AppHandle& app) {
    index::emit_progress(app, "prepare", "Preparing search", 0);
    if (auto go_on = index::check_cancelled(); !go_on) {
        co_return go_on;
    }
    // Both domains are initialised before either is filled, so a memory index that can't be opened
    // ends the refresh before any history work is done.
    for (const SemanticDomain& domain : {SemanticDomain::history(), SemanticDomain::memory()}) {
        if (auto ready = co_await index::initialize_domain(app, domain); !ready) {
            co_return ready;
        }
    }
    history_index::HistoryProgress progress = history_index::progress_events(app);
    if (auto history = co_await history_index::reindex_semantic_history_search_with_cancel(
            app, std::move(progress));
        !history) {
        co_return std::unexpected(std::move(history.error()));
    }
    if (auto go_on = index::check_cancelled(); !go_on) {
        co_return go_on;
    }
    if (auto memory = co_await memory::reindex_semantic_memory_search_with_cancel(app); !memory) {
        co_return std::unexpected(std::move(memory.error()));
    }
    if (auto go_on = index::check_cancelled(); !go_on) {
        co_return go_on;
    }
    index::emit_progress(app, "complete", "Search is ready", 1);
    co_return SemanticResult<void>{};
}

asio::awaitable<Result<std::string>> update_service(const AppHandle& app,
                                                    const InstallModel& install) {
    // A cancel request left over from before this run would otherwise stop it at its first check.
    index::clear_cancel();
    // Remembered now because an install makes the bundle valid, and the step at the end needs to
    // know which branch ran.
    const bool installed =
        embeddings::validate_bundle_at(embeddings::default_model_dir()).has_value();
    SemanticResult<void> updated;
    if (installed) {
        updated = co_await refresh_semantic_indexes(app);
    } else {
        updated = co_await install(app);
    }
    index::clear_cancel();
    if (!updated) {
        // A cancel still returns a failure to the caller; the event only tells listeners that the
        // run has ended.
        if (updated.error().code == Code::Cancelled) {
            index::emit_progress(app, "cancel", "Search update stopped.", 1);
        }
        co_return fail(std::move(updated.error().message));
    }
    // Only the install branch puts new model files in place, so a runtime cached earlier is
    // dropped then. A refresh keeps it.
    if (!installed) {
        embeddings::clear_runtime_cache();
    }
    co_return std::string("Semantic Search is ready.");
}

} // namespace tarn::semantic::service
