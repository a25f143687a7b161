#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "models/downloads/job_registry.hpp"
#include "platform/http/client.hpp"

// Moves one remote file into a partial file, continuing where an earlier attempt stopped. The
// server's validator of the file (a strong ETag, else Last-Modified) is kept beside the partial
// file, so a file that changed between attempts is fetched afresh instead of being spliced.
namespace tarn::models::downloads {

// The most bytes taken of a file whose size neither the caller nor the server states: the hub's
// own limit for one file.
inline constexpr std::uint64_t kMaxUnsizedFileBytes = 50'000'000'000;

struct ResumableDownload {
    std::string url{};
    std::filesystem::path part_path{};
    // The partial file's length as the caller measured it (0 when it is missing).
    std::uint64_t resume_offset = 0;
    // The file's size; none: the size the server states, else at most `max_unsized_bytes` and
    // while the disk keeps 256 MiB free. A file that ends shorter or runs longer fails.
    std::optional<std::uint64_t> expected_size{};
    std::uint64_t max_unsized_bytes = kMaxUnsizedFileBytes;
    // Limits of the request (connect, stall, whole exchange); its URL and headers are set here.
    platform::http::Request limits{};
    // Called with the bytes now in the partial file; runs once per chunk, so it must be cheap.
    std::function<void(std::uint64_t)> on_progress{};
};

// Where the partial file's validator is kept.
std::filesystem::path validator_path(const std::filesystem::path& part_path);

// The partial file's length, 0 when it is missing or unreadable.
std::uint64_t partial_length(const std::filesystem::path& part_path);

// The final byte count, or canceled, or failed. A pause holds the transfer with the chunk in hand.
boost::asio::awaitable<JobResult<std::uint64_t>>
download_file_resumable(platform::http::Client& client, ResumableDownload download,
                        std::shared_ptr<JobSignals> signals);

} // namespace tarn::models::downloads
