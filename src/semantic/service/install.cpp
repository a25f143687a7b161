/*
 * Runs the model setup as one coroutine in which a step starts only if the one before it
 * succeeded, and the first failure is returned to the caller. stage() hands the blocking download
 * to the runtime, check_staged() vets the resulting folder, and the public function then activates
 * it and rebuilds the history and memory domains. The cancel flag is shared through the index
 * functions: the stager receives it as a callback, and the steps here look at it in between.
 */
#include "semantic/service/install.hpp"

#include <system_error>

#include "models/bundles/activate.hpp"
#include "models/bundles/stage.hpp"
#include "product/endpoints.hpp"
#include "semantic/embeddings/bundle.hpp"
#include "semantic/history_index/reindex.hpp"
#include "semantic/index/progress.hpp"
#include "semantic/memory/reindex.hpp"

namespace tarn::semantic::service {

namespace {

using Code = SemanticSearchErrorCode;
using index::SemanticDomain;

// Used both as the cancel text handed to the stager and as the text a staging error is compared
// with, so the two uses must keep sharing this constant.
constexpr const char* kStopped = "Search update stopped.";

// Builds the download plan from asset_specs(), the same list check_staged() walks later, so an
// asset added there is both fetched and checked.
models::bundles::StageModelBundleOptions staging_options() {
    const std::string hub = product::endpoint_url(product::kHuggingFaceHub);
    std::vector<models::bundles::ModelBundleAssetSpec> assets;
    for (const embeddings::SemanticAssetSpec& asset : embeddings::asset_specs()) {
        assets.push_back(models::bundles::ModelBundleAssetSpec::direct(
            asset.relative_path, embeddings::asset_url(hub, asset), asset.sha256, asset.size));
    }
    return {.staging_root = embeddings::default_model_staging_parent_dir(),
            .staged_dir_name = models::bundles::fresh_staged_dir_name("onnx-fp32"),
            .assets = std::move(assets),
            .progress_text = "Setting up search",
            .cancel_text = kStopped,
            .connect_timeout = std::chrono::seconds(30),
            .read_timeout = std::chrono::seconds(90),
            .download_span = 0.94};
}

SemanticTask<models::bundles::StagedModelBundle> stage(const AppHandle& app) {
    const models::bundles::StageModelBundleOptions options = staging_options();
    // The progress callback keeps its own copy of app and reports everything under the "download"
    // stage, whatever the stager passes as its first argument.
    const models::bundles::BundleCallbacks callbacks{
        .progress =
            [app](std::string_view, std::string message, double fraction) {
                index::emit_progress(app, "download", message, fraction);
            },
        .cancel_requested = index::cancel_requested};
    // The lambda may hold references because options and callbacks live in this coroutine's frame,
    // which stays suspended until the blocking work is done.
    auto staged = co_await app.runtime().run_blocking(
        [&options, &callbacks] { return models::bundles::stage_model_bundle(options, callbacks); });
    if (!staged) {
        co_return semantic_fail(staged.error() == kStopped ? Code::Cancelled
                                                           : Code::ModelLoadFailed,
                                std::move(staged.error()));
    }
    co_return std::move(*staged);
}

// The manifest is written only once each asset has passed, and the last check then covers the
// folder together with its manifest.
SemanticResult<void> check_staged(const std::filesystem::path& staged) {
    for (const embeddings::SemanticAssetSpec& asset : embeddings::asset_specs()) {
        if (auto valid = embeddings::validate_asset(staged, asset); !valid) {
            return valid;
        }
    }
    if (auto written = embeddings::write_manifest(staged); !written) {
        return written;
    }
    return embeddings::validate_bundle_at(staged);
}

} // namespace

SemanticTask<void> install_or_update_semantic_model(const AppHandle& app) {
    index::emit_progress(app, "prepare", "Preparing search", 0);
    if (auto go_on = index::check_cancelled(); !go_on) {
        co_return go_on;
    }
    auto staged = co_await stage(app);
    if (!staged) {
        co_return std::unexpected(std::move(staged.error()));
    }
    if (auto go_on = index::check_cancelled(); !go_on) {
        co_return go_on;
    }
    // The download is given a span of 0.94, so the steps after it report 0.96, 0.98 and finally 1.
    index::emit_progress(app, "verify", "Checking search", 0.96);
    if (auto valid = check_staged(staged->staged_dir); !valid) {
        co_return valid;
    }
    index::emit_progress(app, "activate", "Finishing setup", 0.98);
    if (auto active = models::bundles::activate_staged_bundle(
            staged->staged_dir, embeddings::default_model_dir(), "Semantic Search");
        !active) {
        co_return semantic_fail(Code::ModelLoadFailed, std::move(active.error()));
    }
    // The new bundle is already in place here; a cancel at this point returns before either index
    // is touched.
    if (auto go_on = index::check_cancelled(); !go_on) {
        co_return go_on;
    }
    const SemanticDomain history = SemanticDomain::history();
    const SemanticDomain memory = SemanticDomain::memory();
    // Vectors made by different models can't be compared, so stored ones are dropped instead of
    // being updated. Both domains are deleted before either is created again.
    for (const SemanticDomain& domain : {history, memory}) {
        if (auto deleted = co_await index::delete_domain_index(app, domain); !deleted) {
            co_return deleted;
        }
    }
    for (const SemanticDomain& domain : {history, memory}) {
        if (auto ready = co_await index::initialize_domain(app, domain); !ready) {
            co_return ready;
        }
    }
    history_index::HistoryProgress progress = history_index::progress_events(app);
    if (auto chats = co_await history_index::reindex_semantic_history_search_with_cancel(
            app, std::move(progress));
        !chats) {
        co_return std::unexpected(std::move(chats.error()));
    }
    if (auto packs = co_await memory::reindex_semantic_memory_search_with_cancel(app); !packs) {
        co_return std::unexpected(std::move(packs.error()));
    }
    // Bundle and indexes are ready by now, so leftover staging files don't turn the install into a
    // failure.
    std::error_code ignored;
    std::filesystem::remove_all(staged->staging_root, ignored);
    index::emit_progress(app, "complete", "Search is ready", 1);
    co_return SemanticResult<void>{};
}

} // namespace tarn::semantic::service
