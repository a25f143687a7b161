/*
 * Brings the installed program to the latest release, under a lock that lets one install run at a
 * time. install_latest compares the local state with the latest release and returns early when
 * they match or the lookup fails. Otherwise it downloads the checksum list and the archive,
 * verifies, unpacks, puts the program in place and records the version. Progress fractions rise
 * from 0.05 to 1.0 along the way.
 */
#include "context_saver/manager.hpp"

#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "context_saver/installer.hpp"
#include "context_saver/local.hpp"
#include "context_saver/release.hpp"
#include "context_saver/storage.hpp"
#include "platform/fs/atomic_write.hpp"
#include "platform/log/utc_time.hpp"
#include "platform/try.hpp"

// The install half of ContextSaverManager.
namespace tarn::context_saver {

namespace {

void send(const http::ProgressSink& progress, std::string stage, std::string message,
          double fraction) {
    progress({std::move(stage), fraction, std::move(message)});
}

Status write_metadata(const std::filesystem::path& dir,
                      const InstalledContextSaverMetadata& metadata) {
    auto written =
        platform::fs::write_file_atomic(storage::metadata_path(dir), write_pretty_record(metadata));
    if (!written) {
        return fail(fmt::format("Failed to write Context Saver metadata: {}", written.error()));
    }
    return {};
}

// For cleanup where a leftover is tolerable; a path that does not exist is not an error either.
void remove_ignoring_errors(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

} // namespace

Result<ContextSaverStatus>
ContextSaverManager::install_or_update(const http::ProgressSink& progress) {
    // A second caller waits here, then runs the full check itself and normally finds the new
    // version in place.
    std::lock_guard installing(install_lock_);
    return install_latest(progress);
}

Result<ContextSaverStatus> ContextSaverManager::install_latest(const http::ProgressSink& progress) {
    const auto& dir = settings_.dir;
    send(progress, "checking", "Getting things ready…", 0.05);
    const auto local = local::load_local_status(dir);
    auto latest = release::resolve_latest_release_asset(settings_.request_timeout);
    // A failed lookup is an error only when nothing is installed. Otherwise the caller gets the
    // current status with an explanation in its error field.
    if (!latest) {
        if (!local.installed) {
            return fail(std::move(latest.error()));
        }
        auto status = get_status(false);
        status.error = fmt::format(
            "Couldn't reach the latest version right now. What's already set up will keep "
            "working. {}",
            latest.error());
        return status;
    }
    // All three conditions are needed: a program without metadata, or metadata without a program,
    // leads to a new install even when the version would match.
    if (local.installed && local.metadata && local.metadata->version == latest->version) {
        send(progress, "ready", "Ready.", 1.0);
        auto status = get_status(false);
        status.latest_version = latest->version;
        return status;
    }

    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        return fail(fmt::format("Failed to prepare Context Saver directory: {}", error.message()));
    }
    platform::http::Client client;
    send(progress, "download", "Setting this up…", 0.12);
    const auto checksum_request =
        http::context_saver_request(latest->checksum_url, settings_.request_timeout);
    // The list is fetched before the archive, so a missing entry ends the install before the
    // larger download. The fallback size 0 means that without an announced length the progress
    // stays at 0.12.
    TARN_TRY(checksum_bytes,
             http::read_response_bytes(
                 client, checksum_request, "Failed to download Context Saver metadata",
                 http::BodyProgress{progress, "download", "Checking everything…", 0.12, 0.25}, 0));
    TARN_TRY(expected_digest, installer::parse_checksum_entry(checksum_bytes, latest->asset_name));

    const auto archive_request =
        http::context_saver_request(latest->download_url, settings_.request_timeout);
    // The release's own size stands in when the server announces no length.
    TARN_TRY(archive_bytes,
             http::read_response_bytes(
                 client, archive_request, "Failed to download Context Saver",
                 http::BodyProgress{progress, "download", "Setting this up…", 0.25, 0.72},
                 latest->size));
    const auto archive = dir / ("download-" + latest->asset_name);
    if (auto written = platform::fs::write_file_atomic(archive, archive_bytes); !written) {
        return fail(fmt::format("Failed to write Context Saver download: {}", written.error()));
    }
    // Hashes the file as written to disk, and must come before extraction so that an archive with
    // the wrong digest is not unpacked.
    TARN_CHECK(installer::verify_file_checksum(archive, expected_digest));

    send(progress, "extract", "Almost there…", 0.78);
    const auto extract_dir = dir / "extract";
    // An attempt that returned early leaves its files here. Without clearing them, the search
    // below could pick an older rtk.
    remove_ignoring_errors(extract_dir);
    std::filesystem::create_directories(extract_dir, error);
    if (error) {
        return fail(fmt::format("Failed to prepare extraction directory: {}", error.message()));
    }
    TARN_CHECK(installer::extract_archive(archive, extract_dir, latest->is_tar_gz));
    TARN_TRY(found, installer::find_context_saver_binary(extract_dir));
    TARN_CHECK(installer::install_binary(found, binary()));
    const auto installed_at = platform::log::format_utc_offset(std::chrono::system_clock::now());
    // Written after the program is in place. If the install stops between the two, the metadata
    // still holds its earlier content, so a version mismatch makes the next call install again.
    // The reverse order could report "Ready." over an old program.
    TARN_CHECK(write_metadata(dir, {latest->version, latest->asset_name, installed_at}));
    remove_ignoring_errors(archive);
    remove_ignoring_errors(extract_dir);
    send(progress, "ready", "Ready.", 1.0);

    // Stays held until return, and std::mutex is not recursive, so nothing get_status calls may
    // take this lock.
    std::lock_guard cache(ls_compatibility_lock_);
    // The cached answers came from the replaced program, so they are dropped even if the version
    // text is the same.
    ls_compatibility_ = {};
    auto status = get_status(false);
    status.latest_version = latest->version;
    return status;
}

} // namespace tarn::context_saver
