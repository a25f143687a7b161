/*
 * Fetches one GGUF file of the hub into the llama.cpp models folder. The model id is first
 * resolved to a destination path, then the hub's listing supplies the size and SHA-256 that decide
 * whether a file in place is enough. If it is not, the bytes go to a ".part" file beside the
 * destination, which is checked against the listing and only then renamed. Checks of file content
 * run on the blocking pool, as the coroutine would otherwise hold up its executor.
 */
#include <system_error>

#include <fmt/format.h>

#include "local_ai/paths.hpp"
#include "models/downloads/download_limits.hpp"
#include "models/downloads/file_transfer.hpp"
#include "models/downloads/huggingface.hpp"
#include "models/downloads/huggingface_snapshot.hpp"
#include "models/downloads/listed_file.hpp"
#include "models/downloads/runners.hpp"
#include "platform/text/ascii.hpp"
#include "platform/try.hpp"

namespace tarn::models::downloads {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

struct GgufFile {
    std::string owner;
    std::string repo;
    std::string file_text; // as the source named it: the URL, the listing lookup, the events
    fs::path destination;
};

// Turns the id into checked path parts, so everything after it can join them to a folder or URL.
// An id that names only a repository is refused, as this runner fetches exactly one file.
Result<GgufFile> resolve_gguf_file(std::string_view model_id) {
    TARN_TRY(source, parse_huggingface_model_source(model_id));
    if (!source.file) {
        return fail("Choose a specific GGUF model file for local setup.");
    }
    TARN_TRY(owner, validate_huggingface_repo_segment(source.owner, "owner"));
    TARN_TRY(repo, validate_huggingface_repo_segment(source.repo, "repository"));
    TARN_TRY(path, validate_huggingface_file_path(*source.file));
    const std::string lower = platform::text::ascii_lower(*source.file);
    // The ending is compared in lower case, so "Model.GGUF" passes this half of the test as
    // "model.gguf" does.
    if (!is_allowed_huggingface_file(*source.file) ||
        !(lower.ends_with(".gguf") || lower.ends_with(".ggml"))) {
        return fail("Selected model file is not a supported local model.");
    }
    // Built before the return below, which moves owner and repo away.
    fs::path destination = local_ai::get_llamacpp_models_dir() / owner / repo / path;
    return GgufFile{std::move(owner), std::move(repo), std::move(*source.file),
                    std::move(destination)};
}

// The cap at 0.99 leaves 1.0 for a file that is in its final place: 500 of 1000 bytes give 0.5,
// but 1000 of 1000 give 0.99. An unknown or zero total gives no share, which also avoids a
// division by zero.
std::optional<double> fraction(std::uint64_t bytes, std::optional<std::uint64_t> total) {
    if (!total || *total == 0) {
        return std::nullopt;
    }
    return std::min(static_cast<double>(bytes) / static_cast<double>(*total), 0.99);
}

} // namespace

asio::awaitable<JobResult<>> run_llamacpp_download(platform::runtime::Runtime& runtime,
                                                   EmitProgress emit, std::string job_id,
                                                   std::string model_id,
                                                   std::shared_ptr<JobSignals> signals) {
    auto resolved = resolve_gguf_file(model_id);
    if (!resolved) {
        co_return std::unexpected(JobError::failed(std::move(resolved.error())));
    }
    const GgufFile gguf = std::move(*resolved);
    // "model.gguf" is fetched as "model.part" in the same folder, so the last step is a rename
    // within one directory and not a copy.
    fs::path part = gguf.destination;
    part.replace_extension("part");

    auto running = [&](std::string message, std::optional<std::uint64_t> bytes,
                       std::optional<std::uint64_t> total, std::optional<double> pct) {
        emit({.jobId = job_id,
              .status = JobStatus::Running,
              .pct = pct,
              .bytes = bytes,
              .totalBytes = total,
              .currentFile = gguf.file_text,
              .message = std::move(message)});
    };

    platform::http::Client client;
    const platform::http::Request limits = hub_transfer_limits();
    // Without the listing any file in place counts, and a download is checked by nothing.
    HuggingFaceSnapshotFile listed_file{.path = gguf.file_text, .size = std::nullopt};
    auto listed = co_await fetch_huggingface_snapshot(client, limits, gguf.owner, gguf.repo);
    if (listed) {
        // The paths must match exactly. When no entry does, listed_file keeps its missing size and
        // the run goes on as if there were no listing.
        for (const auto& file : listed->files) {
            if (file.path == gguf.file_text) {
                listed_file = file;
                break;
            }
        }
    }
    const std::optional<std::uint64_t> expected = listed_file.size;

    // A file in place that is not the listed one stays until a checked download replaces it.
    std::error_code error;
    if (fs::is_regular_file(gguf.destination, error)) {
        // The lambda may refer to locals because they live in the coroutine's frame, which stays
        // in place while this await is suspended.
        const bool in_place = co_await runtime.run_blocking(
            [&] { return check_listed_file(gguf.destination, listed_file).has_value(); });
        if (in_place) {
            running("Already downloaded", expected, expected, 1.0);
            co_return JobResult<>{};
        }
    }

    ResumableDownload download{
        .url = fmt::format("{}/{}/{}/resolve/main/{}", huggingface_hub_url(), gguf.owner, gguf.repo,
                           gguf.file_text),
        .part_path = part,
        .resume_offset = partial_length(part),
        .expected_size = expected,
        .limits = limits,
        .on_progress =
            [&](std::uint64_t bytes) {
                running("Downloading model", bytes, expected, fraction(bytes, expected));
            },
    };
    auto transferred = co_await download_file_resumable(client, std::move(download), signals);
    if (!transferred) {
        // After other failures the partial file and its validator are left here, so a later run
        // can continue from them.
        if (transferred.error().kind == JobError::Kind::Canceled) {
            // A canceled download is given up: its partial file would only take up room.
            std::error_code ignored;
            std::filesystem::remove(part, ignored);
            std::filesystem::remove(validator_path(part), ignored);
        }
        co_return std::unexpected(std::move(transferred.error()));
    }
    // Must come before the rename: a mismatch ends the job while the file at the destination is
    // still untouched.
    auto kept = co_await runtime.run_blocking([&] { return keep_if_listed(part, listed_file); });
    if (!kept) {
        co_return std::unexpected(JobError::failed(std::move(kept.error())));
    }

    fs::create_directories(gguf.destination.parent_path(), error);
    if (error) {
        co_return std::unexpected(
            JobError::failed(fmt::format("Failed to create model dir: {}", error.message())));
    }
    // The rename replaces a file already at the destination, so an outdated model needs no removal
    // beforehand.
    fs::rename(part, gguf.destination, error);
    if (error) {
        co_return std::unexpected(
            JobError::failed(fmt::format("Failed to finalize model: {}", error.message())));
    }
    // The outcome is ignored: the model is already in place, and a leftover validator is no reason
    // to fail the job.
    fs::remove(validator_path(part), error);
    running("Model ready", *transferred, expected, 1.0);
    co_return JobResult<>{};
}

// As a coroutine it gives its refusal when awaited, so callers handle it like the failure of a
// real download.
asio::awaitable<JobResult<>> run_mlx_download(EmitProgress, std::string, std::string, std::string,
                                              std::shared_ptr<JobSignals>) {
    co_return std::unexpected(
        JobError::failed("MLX model management is only supported on Apple Silicon"));
}

} // namespace tarn::models::downloads
