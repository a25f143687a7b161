/*
 * Installs, checks and removes the Data Protection model bundle, and carries out the control
 * actions that ask for it. An install resolves which files to fetch and at which revision, stages
 * them, seals them with a manifest, swaps the folder in and then drops the cached runtime. Disk
 * work runs on the runtime's blocking pool while the coroutine waits. A cancel arrives through a
 * separate call, so it shares two process-wide atomics with the install, which looks at the stop
 * flag during staging and again before activation.
 */
#include "policies/data_protection/install.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "models/bundles/activate.hpp"
#include "models/bundles/stage.hpp"
#include "models/downloads/huggingface_snapshot.hpp"
#include "platform/crypto/git_blob.hpp"
#include "platform/crypto/sha256.hpp"
#include "platform/try.hpp"
#include "policies/data_protection/layout.hpp"
#include "policies/data_protection/manifest.hpp"
#include "policies/data_protection/redaction.hpp"
#include "policies/data_protection/status.hpp"
#include "product/endpoints.hpp"

namespace tarn::policies::data_protection {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using service_records::ManagedServiceAction;
using service_records::ManagedServiceControlResult;

namespace {

constexpr const char* kReady = "Data Protection is ready.";
// Serves both as staging's cancel text and as the error an install returns once it sees the stop
// flag.
constexpr const char* kStopped = "Model setup stopped.";
// Also the answer to a cancel when no install is running.
constexpr const char* kNoAction = "Data Protection does not need to be started or stopped.";

// The install under way, which a cancel asks to stop.
std::atomic<int> installs_running{0};
// Set by a cancel and read from the blocking pool while staging runs, hence atomic. Each install
// clears it on entry, so an old request does not stop the next one.
std::atomic<bool> stop_requested{false};

// Counts an install for as long as the object lives, so every way out of the install, errors
// included, lowers the count again. The flag is cleared before the count goes up: a cancel that
// sees the count go from 0 to 1 sets the flag after the clearing. In the other order its request
// could be wiped.
struct RunningInstall {
    RunningInstall() {
        stop_requested.store(false);
        ++installs_running;
    }
    ~RunningInstall() { --installs_running; }
    // A copy would skip the constructor's increment but still run the destructor's decrement,
    // leaving the count too low.
    RunningInstall(const RunningInstall&) = delete;
    RunningInstall& operator=(const RunningInstall&) = delete;
};

// The files to download and the revision they were listed at.
struct PublishedAssets {
    std::vector<AssetSpec> assets;
    // Either the compiled-in revision or the commit the hub's listing reported; it becomes part of
    // each download URL.
    std::string revision;
};

// Limits for the listing request alone; the downloads take theirs from staging_options.
platform::http::Request hub_limits() {
    platform::http::Request limits;
    limits.connect_timeout = std::chrono::seconds(30);
    limits.timeout = std::chrono::milliseconds(0);
    limits.stall_timeout = std::chrono::seconds(60);
    limits.max_redirections = 10;
    return limits;
}

// The table's rows with their sizes and digests: compiled-in where the table has them, else as
// the hub's file listing gives them: the SHA-256 of a large file, else the git blob id of a file
// kept in git. A file the listing gives neither (or no size) for is refused. The files are then
// downloaded at the listing's revision, so that a push in between swaps none of them.
asio::awaitable<Result<PublishedAssets>> published_assets() {
    std::vector<AssetSpec> assets = asset_table();
    // With every row pinned the hub is not asked for a listing at all, and the compiled-in
    // revision is used.
    if (std::ranges::all_of(assets, &AssetSpec::pinned)) {
        co_return PublishedAssets{std::move(assets), std::string(kPinnedRevision)};
    }
    platform::http::Client client;
    const platform::http::Request limits = hub_limits();
    const std::string owner = "openai";
    const std::string repo = "privacy-filter";
    auto listing =
        co_await models::downloads::fetch_huggingface_snapshot(client, limits, owner, repo);
    if (!listing) {
        co_return fail(
            fmt::format("Failed to list the Data Protection model files: {}", listing.error()));
    }
    // A pinned row keeps its compiled-in size and digest even though it is downloaded at the
    // listing's revision, so the file there still has to match them.
    for (AssetSpec& asset : assets) {
        if (asset.pinned()) {
            continue;
        }
        const auto listed = std::ranges::find(listing->files, asset.relative_path,
                                              &models::downloads::HuggingFaceSnapshotFile::path);
        if (listed == listing->files.end()) {
            co_return fail(fmt::format(
                "Failed to verify Data Protection asset {}: the model hub does not list it.",
                asset.relative_path));
        }
        // Gives a digest only if it is well formed and the listing also has a size. A file with
        // size 1200, a valid blob id and no SHA-256 keeps the blob id; without the size both
        // digests come back empty and the row is refused below.
        const auto listed_as = [&](const std::optional<std::string>& digest,
                                   bool (*well_formed)(std::string_view)) {
            return listed->size && digest && well_formed(*digest) ? digest : std::nullopt;
        };
        asset.sha256 = listed_as(listed->sha256, &platform::crypto::is_sha256_hex);
        asset.git_blob_id = listed_as(listed->blob_id, &platform::crypto::is_git_blob_id);
        if (!asset.expected_digest()) {
            co_return fail(fmt::format(
                "Failed to verify Data Protection asset {}: the model hub lists no digest for it.",
                asset.relative_path));
        }
        // The size can be dereferenced here because a digest is accepted only together with one.
        asset.size = *listed->size;
    }
    co_return PublishedAssets{std::move(assets), std::move(listing->sha)};
}

// Expects rows that published_assets has completed: the digest and the size are dereferenced
// without a check. The download span of 0.97 leaves room for the later steps, which report 0.98,
// 0.99 and 1, so that the progress does not run backwards.
models::bundles::StageModelBundleOptions staging_options(const PublishedAssets& published) {
    const std::string hub = product::endpoint_url(product::kHuggingFaceHub);
    std::vector<models::bundles::ModelBundleAssetSpec> specs;
    for (const AssetSpec& asset : published.assets) {
        specs.push_back(models::bundles::ModelBundleAssetSpec::direct(
            asset.relative_path, asset_url(hub, published.revision, asset.relative_path),
            *asset.expected_digest(), *asset.size));
    }
    return {.staging_root = staging_root_dir(),
            .staged_dir_name = models::bundles::fresh_staged_dir_name(kVariant),
            .assets = std::move(specs),
            .progress_text = "Downloading privacy model",
            .cancel_text = kStopped,
            .connect_timeout = std::chrono::seconds(30),
            .read_timeout = std::chrono::seconds(60),
            .download_span = 0.97};
}

// Checks the staged files against their rows and writes the manifest of what was verified.
Status seal_staged(const models::bundles::StagedModelBundle& staged,
                   const std::vector<AssetSpec>& assets) {
    // The rows are checked first, so a file that does not match its row ends the install before
    // any manifest is written.
    for (const AssetSpec& asset : assets) {
        TARN_CHECK(validate_asset(staged.staged_dir, asset));
    }
    // The entries come from what staging recorded, not from the expected rows.
    std::vector<AssetManifestEntry> entries;
    for (const auto& record : staged.records) {
        entries.push_back(
            {record.relative_path, record.sha256, record.size, verified_digest(record.verified)});
    }
    // The manifest has to be in place before the folder is validated as a complete bundle. The
    // validation passes false, where the health check passes true to have every digest recomputed.
    TARN_CHECK(write_manifest(staged.staged_dir, entries));
    TARN_CHECK(validate_bundle_at(staged.staged_dir, false));
    return {};
}

// The staging root is deleted only after the swap has succeeded. An error in that cleanup is
// ignored, since the new bundle is already in place and leftovers do not make the install a
// failure.
Status activate(const models::bundles::StagedModelBundle& staged) {
    TARN_CHECK(models::bundles::activate_staged_bundle(staged.staged_dir, bundle_dir(),
                                                       "Data Protection"));
    std::error_code ignored;
    fs::remove_all(staged.staging_root, ignored);
    return {};
}

// A stopped install leaves nothing of its own: its run folder goes with the staging root.
asio::awaitable<Result<std::string>> stopped(platform::runtime::Runtime& runtime) {
    // Cleanup errors are dropped so that the caller gets the stop message whatever happens to the
    // folder.
    co_await runtime.run_blocking([] {
        std::error_code ignored;
        fs::remove_all(staging_root_dir(), ignored);
    });
    co_return fail(kStopped);
}

// Runs one action and gives its message. Cases that break out of the switch, which are start,
// stop, restart and a cancel with nothing to cancel, share the refusal at the end.
asio::awaitable<Result<std::string>> apply(const platform::shell::AppHandle& app,
                                           ManagedServiceAction action) {
    auto& runtime = app.runtime();
    switch (action) {
    case ManagedServiceAction::Start:
    case ManagedServiceAction::Stop:
    case ManagedServiceAction::Restart:
        break;
    case ManagedServiceAction::Cancel:
        if (installs_running.load() == 0) {
            break;
        }
        // Only raises the flag and answers at once; the install notices it at its next look and
        // does its own cleanup.
        stop_requested.store(true);
        co_return std::string("Model setup will stop.");
    case ManagedServiceAction::Update: {
        // A named local, because the install takes it by reference and uses it across suspensions;
        // it lives in this coroutine's frame until the await is over.
        const InstallProgress progress = progress_events(app);
        co_return co_await install_or_update_service(runtime, progress);
    }
    case ManagedServiceAction::Remove:
        // The cached runtime is dropped only when the files are gone; a failed removal leaves it
        // loaded.
        co_return co_await runtime.run_blocking([] {
            auto removed = remove_service();
            if (removed) {
                clear_runtime_cache();
            }
            return removed;
        });
    case ManagedServiceAction::HealthCheck:
        co_return co_await runtime.run_blocking([] { return health_check_service(); });
    }
    co_return fail(kNoAction);
}

} // namespace

void emit_progress(const platform::shell::AppHandle& app, std::string_view stage,
                   std::string_view message, double fraction) {
    // std::clamp would hand a NaN back unchanged, as every comparison with it is false, so NaN
    // becomes 0 first. Otherwise 1.2 is sent as 1 and -0.5 as 0.
    const double clamped = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    app.emit("managed-service:progress", Json{{"service_id", "data-protection"},
                                              {"stage", std::string(stage)},
                                              {"progress", clamped},
                                              {"message", std::string(message)}});
}

InstallProgress progress_events(const platform::shell::AppHandle& app) {
    // Captures the handle by value, so the callback does not depend on the caller's reference
    // staying alive.
    return [app](std::string_view stage, std::string_view message, double fraction) {
        emit_progress(app, stage, message, fraction);
    };
}

asio::awaitable<Result<std::string>> install_or_update_service(platform::runtime::Runtime& runtime,
                                                               const InstallProgress& progress) {
    // Must be a named object: a temporary would be destroyed at the end of this statement, and a
    // cancel would find no install running.
    const RunningInstall running;
    progress("download", "Preparing privacy model", 0);
    TARN_CO_TRY(published, co_await published_assets());
    const std::vector<AssetSpec>& assets = published.assets;
    const models::bundles::StageModelBundleOptions options = staging_options(published);
    // The stage key staging passes is ignored and "download" is reported instead. Both callbacks
    // refer to state that outlives the staging call: `progress` belongs to the caller, and the
    // flag is global.
    const models::bundles::BundleCallbacks callbacks{
        .progress = [&progress](std::string_view, std::string message,
                                double fraction) { progress("download", message, fraction); },
        .cancel_requested = [] { return stop_requested.load(); }};
    auto staged = co_await runtime.run_blocking(
        [&options, &callbacks] { return models::bundles::stage_model_bundle(options, callbacks); });
    // Looked at before the staging result, so a stop is reported as a stop and cleaned up whether
    // staging failed because of it or finished just before it.
    if (stop_requested.load()) {
        co_return co_await stopped(runtime);
    }
    if (!staged) {
        co_return fail(std::move(staged.error()));
    }
    progress("verify", "Verifying privacy model", 0.98);
    const Status sealed =
        co_await runtime.run_blocking([&staged, &assets] { return seal_staged(*staged, assets); });
    TARN_CO_CHECK(sealed);
    // The last look at the flag: once activation begins, the install runs on to its own result.
    if (stop_requested.load()) {
        co_return co_await stopped(runtime);
    }
    progress("activate", "Activating Data Protection", 0.99);
    const Status active = co_await runtime.run_blocking([&staged] { return activate(*staged); });
    TARN_CO_CHECK(active);
    progress("complete", "Data Protection is ready", 1);
    // Reached only after the swap, so a failed or stopped install keeps the cached runtime along
    // with the old bundle.
    co_await runtime.run_blocking([] { clear_runtime_cache(); });
    co_return kReady;
}

Result<std::string> remove_service() {
    const fs::path root = service_root_dir();
    std::error_code error;
    // Looks at the path itself without following a link, so a dangling symlink still counts as
    // present and gets removed. A root that does not exist is a success, which makes a repeated
    // removal harmless.
    if (!fs::exists(fs::symlink_status(root, error))) {
        return "Data Protection uninstalled.";
    }
    fs::remove_all(root, error);
    if (error) {
        return fail(fmt::format("Failed to uninstall Data Protection: {}", error.message()));
    }
    return "Data Protection uninstalled.";
}

Result<std::string> health_check_service() {
    TARN_CHECK(validate_bundle_at(bundle_dir(), true));
    return kReady;
}

// A refused or failed action returns its error before any snapshot is taken. After a success the
// snapshot is read afresh, so it shows the state the action left; after a cancel the install may
// still be winding down at that moment.
asio::awaitable<Result<ManagedServiceControlResult>>
control_managed_service(const platform::shell::AppHandle& app, ManagedServiceAction action) {
    TARN_CO_TRY(message, co_await apply(app, action));
    auto service = co_await app.runtime().run_blocking([] { return managed_service_snapshot(); });
    co_return ManagedServiceControlResult{"data-protection", action, std::nullopt,
                                          std::move(message), std::move(service)};
}

} // namespace tarn::policies::data_protection
