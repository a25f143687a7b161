/*
 * Mirrors a repository's ONNX files into a folder named after the listed revision and reports the
 * whole run through progress events. mirror fetches the listing, pending_files reduces it to what
 * is missing or differs, and those files are then fetched one after another. Each goes to a
 * ".part" file, is checked and is renamed into place. The revision is written to "refs/main" last,
 * so a run that fails earlier leaves that reference as it was. run_onnx_download turns mirror's
 * result into the single closing event.
 */
#include "models/downloads/onnx_download.hpp"

#include <fmt/format.h>

#include "models/classifier/model_files.hpp"
#include "models/downloads/download_limits.hpp"
#include "models/downloads/file_transfer.hpp"
#include "models/downloads/huggingface.hpp"
#include "models/downloads/huggingface_snapshot.hpp"
#include "models/downloads/listed_file.hpp"
#include "platform/fs/atomic_write.hpp"
#include "platform/try.hpp"

namespace tarn::models::downloads {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

// Whether the text can serve as one folder name: "a/b", "a\b", ".." and "C:" are refused, so
// joining it to a path cannot lead out of the parent folder.
bool is_plain_component(std::string_view text) {
    return !text.empty() && text != "." && text != ".." &&
           text.find_first_of("/\\:") == std::string_view::npos;
}

// A file still to be fetched. The listed path keeps the hub's spelling for the URL and the events,
// while the destination is built from the validated one.
struct PendingFile {
    HuggingFaceSnapshotFile listed;
    fs::path destination;
};

// Blocking, as checking a file in place can mean hashing all of it; mirror runs it on the pool. An
// empty list is a success and means that every selected file is already in place.
Result<std::vector<PendingFile>> pending_files(const HuggingFaceSnapshot& snapshot,
                                               const fs::path& snapshot_dir,
                                               const std::string& model) {
    auto kept = select_snapshot_files(snapshot.files, SnapshotKind::Onnx);
    // Tested on the selected files, before a folder is made or a byte fetched, so a repository
    // without a model leaves nothing behind.
    if (std::none_of(kept.begin(), kept.end(),
                     [](const auto& file) { return classifier::is_onnx_model_name(file.path); })) {
        return fail(fmt::format("No ONNX model files were found for {}", model));
    }
    std::vector<PendingFile> files;
    for (const auto& file : kept) {
        TARN_TRY(cleaned, validate_huggingface_file_path(file.path));
        files.push_back({file, snapshot_dir / cleaned});
    }
    // Other bytes in place stay until their download is checked and renamed over them.
    std::erase_if(files, [](const PendingFile& file) {
        // A path that cannot be examined counts as not in place, so its file stays in the list and
        // is fetched.
        std::error_code error;
        return fs::is_regular_file(file.destination, error) &&
               check_listed_file(file.destination, file.listed);
    });
    return files;
}

// The files of the listing, each checked against it; answers the job's last message.
asio::awaitable<Result<std::string>> mirror(platform::runtime::Runtime& runtime,
                                            const EmitProgress& emit, const std::string& job_id,
                                            const std::string& model, const std::string& owner,
                                            const std::string& repo) {
    platform::http::Client client;
    const auto limits = hub_transfer_limits();
    auto listed = co_await fetch_huggingface_snapshot(client, limits, owner, repo);
    if (!listed) {
        // Without the hub a model in place is taken as it is: nothing can show it is not the
        // hub's.
        if (classifier::installed_onnx_model_path(owner, repo)) {
            co_return "Already downloaded";
        }
        co_return fail(std::move(listed.error()));
    }
    const HuggingFaceSnapshot snapshot = std::move(*listed);
    // The revision becomes a folder name, a part of each URL and the content of "refs/main", so it
    // is checked before the first of these uses.
    if (!is_plain_component(snapshot.sha)) {
        co_return fail("Selected model path is invalid.");
    }
    const fs::path root = classifier::onnx_model_cache_dir(owner, repo);
    const fs::path snapshot_dir = root / "snapshots" / snapshot.sha;
    auto listed_pending =
        co_await runtime.run_blocking([&] { return pending_files(snapshot, snapshot_dir, model); });
    TARN_CO_TRY(pending, std::move(listed_pending));
    std::error_code error;
    fs::create_directories(snapshot_dir, error);
    if (error) {
        co_return fail(fmt::format("Failed to create model dir: {}", error.message()));
    }
    fs::create_directories(root / "refs", error);
    if (error) {
        co_return fail(fmt::format("Failed to create model refs: {}", error.message()));
    }

    // One unknown size makes the whole total unknown for good: sizes 100 and 50 give 150, but 100,
    // none and 50 give none.
    std::optional<std::uint64_t> total = std::uint64_t{0};
    for (const auto& file : pending) {
        total =
            file.listed.size && total ? std::optional(*total + *file.listed.size) : std::nullopt;
    }
    // Bytes of the files already finished in this run; files that were in place are counted
    // neither here nor in the total.
    std::uint64_t completed = 0;
    const std::size_t count = pending.size();
    auto signals = std::make_shared<JobSignals>();
    for (std::size_t index = 0; index < count; ++index) {
        const auto& file = pending[index];
        fs::path part = file.destination;
        part.replace_extension("part");
        ResumableDownload download;
        download.url = fmt::format("{}/{}/{}/resolve/{}/{}", huggingface_hub_url(), owner, repo,
                                   snapshot.sha, file.listed.path);
        download.part_path = part;
        download.resume_offset = partial_length(part);
        download.expected_size = file.listed.size;
        download.limits = limits;
        // Refers to locals of this pass of the loop, so it may be called only while the download
        // below is awaited.
        download.on_progress = [&](std::uint64_t done) {
            DownloadProgress progress{.jobId = job_id, .status = JobStatus::Running};
            progress.bytes = completed + done;
            if (total && *total > 0) {
                progress.pct = std::min(
                    static_cast<double>(*progress.bytes) / static_cast<double>(*total), 0.99);
            } else {
                // Without a total each file counts the same, whatever its size. Half of the second
                // of four files gives (1 + 0.5) / 4 = 0.375; if that file's own size is unknown
                // too, the value stays at 0.25 until the file is done.
                const double share =
                    file.listed.size && *file.listed.size > 0
                        ? static_cast<double>(done) / static_cast<double>(*file.listed.size)
                        : 0.0;
                progress.pct = std::min(
                    (static_cast<double>(index) + share) / static_cast<double>(count), 0.99);
            }
            progress.totalBytes = total;
            progress.currentFile = file.listed.path;
            progress.message = "Downloading model";
            emit(progress);
        };
        auto moved = co_await download_file_resumable(client, std::move(download), signals);
        if (!moved) {
            co_return fail(std::move(moved.error().message));
        }
        // A mismatch ends the whole run. Files renamed earlier stay, and a later run at the same
        // revision skips those that still match.
        auto kept =
            co_await runtime.run_blocking([&] { return keep_if_listed(part, file.listed); });
        if (!kept) {
            co_return fail(std::move(kept.error()));
        }
        fs::create_directories(file.destination.parent_path(), error);
        if (error) {
            co_return fail(fmt::format("Failed to create model dir: {}", error.message()));
        }
        fs::rename(part, file.destination, error);
        if (error) {
            co_return fail(
                fmt::format("Failed to finalize {}: {}", file.listed.path, error.message()));
        }
        // The outcome is ignored, as the file is already in place; the next use of error
        // overwrites it.
        fs::remove(validator_path(part), error);
        completed += *moved;
    }
    // Also written when nothing was pending, so a complete snapshot whose reference is missing or
    // names another revision gets the right one.
    if (auto written = platform::fs::write_file_atomic(root / "refs" / "main", snapshot.sha);
        !written) {
        co_return fail(fmt::format("Failed to write model ref: {}", written.error()));
    }
    co_return pending.empty() ? "Already downloaded" : "Model ready";
}

} // namespace

// The strings are taken by value and so live in this coroutine's frame; mirror only refers to
// them, which holds because it is awaited here.
asio::awaitable<void> run_onnx_download(platform::runtime::Runtime& runtime, EmitProgress emit,
                                        std::string job_id, std::string model, std::string owner,
                                        std::string repo) {
    const auto outcome = co_await mirror(runtime, emit, job_id, model, owner, repo);
    DownloadProgress last{.jobId = job_id, .status = JobStatus::Completed};
    // A failed run carries its cause in error and leaves pct unset, while a successful one reports
    // 1.0, a value the running events never reach.
    if (outcome) {
        last.pct = 1.0;
        last.message = *outcome;
    } else {
        last.status = JobStatus::Failed;
        last.error = outcome.error();
    }
    emit(last);
}

} // namespace tarn::models::downloads
