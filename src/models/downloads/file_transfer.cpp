/*
 * Downloads a file over HTTP into a partial file, resuming at the caller's offset when the server
 * still has the same version. The path runs from the offset check through one or two requests and
 * the choice between appending and truncating to a loop that writes chunk by chunk. The validator
 * stored beside the partial file links attempts: it is sent with the next range request and
 * compared with the answer. On cancellation or a broken stream the partial file stays, so a later
 * call can continue it.
 */
#include "models/downloads/file_transfer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <system_error>

#include <fmt/format.h>

#include "platform/fs/read_file.hpp"
#include "platform/fs/unique_fd.hpp"
#include "platform/fs/write_descriptor.hpp"
#include "platform/http/async_exchange.hpp"
#include "platform/http/status_text.hpp"
#include "platform/text/ascii.hpp"

namespace tarn::models::downloads {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using platform::http::ResponseHead;

namespace {

JobError failed(std::string message) {
    return JobError::failed(std::move(message));
}

// Reads errno as it stands, so it has to be called right after the failing system call, before
// another call overwrites it.
std::string system_error_text() {
    return std::system_category().message(errno);
}

// What identifies this version of the file: a strong ETag, else Last-Modified.
std::optional<std::string> validator_of(const ResponseHead& head) {
    // A weak ETag ("W/...") does not promise identical bytes and is not valid in If-Range, so the
    // modification date is used instead.
    if (const auto etag = head.header("ETag"); etag && !etag->starts_with("W/")) {
        return std::string(platform::text::trim(*etag));
    }
    if (const auto modified = head.header("Last-Modified")) {
        return std::string(platform::text::trim(*modified));
    }
    return std::nullopt;
}

std::optional<std::string> stored_validator(const fs::path& part_path) {
    auto stored = platform::fs::read_file_if_exists(validator_path(part_path));
    // An unreadable, a missing and an empty validator file all count as having no validator.
    if (!stored || !*stored || (*stored)->empty()) {
        return std::nullopt;
    }
    return std::move(**stored);
}

void store_validator(const fs::path& part_path, const std::optional<std::string>& validator) {
    std::error_code ignored;
    // An answer without a validator must also clear the old one, or the next attempt would compare
    // these bytes with another version's mark.
    if (!validator) {
        fs::remove(validator_path(part_path), ignored);
        return;
    }
    // Best effort: without it the next attempt resumes by range alone.
    platform::fs::UniqueFd fd(
        ::open(validator_path(part_path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.valid()) {
        (void)platform::fs::write_descriptor(fd.get(), *validator);
    }
}

// The first byte of a 206 answer's Content-Range ("bytes 1000-1999/2000").
std::optional<std::uint64_t> range_start(const ResponseHead& head) {
    auto range = head.header("Content-Range");
    if (!range || !range->starts_with("bytes ")) {
        return std::nullopt;
    }
    std::string_view text = range->substr(6);
    std::uint64_t start = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), start).ec != std::errc{}) {
        return std::nullopt;
    }
    return start;
}

// The whole file's length as the answer states it: the total of a 206 answer's Content-Range,
// else a 200 answer's Content-Length.
std::optional<std::uint64_t> stated_size(const ResponseHead& head) {
    std::string_view text;
    if (head.status == 206) {
        const auto range = head.header("Content-Range");
        // Content-Length of a 206 answer covers only the part sent, so the total after the slash
        // is used: "bytes 1000-1999/2000" gives 2000, not 1000. An unknown total, written "*",
        // fails the number check below.
        const std::size_t slash = range ? range->rfind('/') : std::string_view::npos;
        if (slash == std::string_view::npos) {
            return std::nullopt;
        }
        text = range->substr(slash + 1);
    } else if (const auto length = head.header("Content-Length")) {
        text = *length;
    }
    std::uint64_t size = 0;
    const auto read = std::from_chars(text.data(), text.data() + text.size(), size);
    if (text.empty() || read.ec != std::errc{} || read.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return size;
}

// Free space a file of no stated size leaves its disk.
constexpr std::uint64_t kDiskReserve = std::uint64_t{256} << 20;

// Whether `bytes` more leave the partial file's disk its reserve; true when its space is unknown.
bool leaves_disk_reserve(const fs::path& part_path, std::uint64_t bytes) {
    std::error_code error;
    const auto space = fs::space(part_path.parent_path(), error);
    // The reserve is 268435456 bytes, so a chunk of 65536 bytes needs at least 268500992 bytes
    // available before it is written.
    return error || space.available >= kDiskReserve + bytes;
}

// A 206 answer continues the partial file only when it starts where the file ends and comes
// from the version the file was begun from.
bool continues_partial(const ResponseHead& head, std::uint64_t start,
                       const std::optional<std::string>& stored) {
    // An absent or unreadable Content-Range compares unequal to any offset and is refused too.
    if (range_start(head) != start) {
        return false;
    }
    const auto now = validator_of(head);
    // With a validator missing on either side there is nothing to contradict the match, so the
    // position alone decides.
    return !stored || !now || *stored == *now;
}

Status reset_partial(const fs::path& part_path) {
    std::error_code error;
    // The data goes first, so if it cannot be removed its validator still stands beside it. A file
    // that is already missing is no error.
    fs::remove(part_path, error);
    if (error) {
        return fail(fmt::format("Failed to reset partial download: {}", error.message()));
    }
    fs::remove(validator_path(part_path), error);
    return {};
}

platform::http::Request build_request(const ResumableDownload& download, std::uint64_t start,
                                      const std::optional<std::string>& stored) {
    platform::http::Request request = download.limits;
    request.method = "GET";
    request.url = download.url;
    request.body.clear();
    if (!request.max_redirections) {
        request.max_redirections = 10;
    }
    if (start > 0) {
        request.headers.push_back({"Range", fmt::format("bytes={}-", start)});
        // If-Range makes the server send the whole file with status 200 when its version no longer
        // matches, instead of a range of different content.
        if (stored) {
            request.headers.push_back({"If-Range", *stored});
        }
    }
    return request;
}

} // namespace

fs::path validator_path(const fs::path& part_path) {
    fs::path path = part_path;
    // Appends to the file name itself, so "a.part" becomes "a.part.validator" in the same folder.
    path += ".validator";
    return path;
}

std::uint64_t partial_length(const fs::path& part_path) {
    std::error_code error;
    const auto size = fs::file_size(part_path, error);
    // On error file_size returns the largest possible number, which must not be taken for a resume
    // offset.
    return error ? 0 : size;
}

asio::awaitable<JobResult<std::uint64_t>>
download_file_resumable(platform::http::Client& client, ResumableDownload download,
                        std::shared_ptr<JobSignals> signals) {
    std::uint64_t start = download.resume_offset;
    if (download.expected_size && *download.expected_size > 0) {
        // The file is already whole. A range starting at its end could not be satisfied and would
        // come back as an error status, so no request is made, but progress is still reported.
        if (start == *download.expected_size) {
            download.on_progress(start);
            co_return start;
        }
        // A partial file longer than the whole cannot be a beginning of it, so the transfer starts
        // over.
        if (start > *download.expected_size) {
            if (auto reset = reset_partial(download.part_path); !reset) {
                co_return std::unexpected(failed(reset.error()));
            }
            start = 0;
        }
    }
    std::error_code dir_error;
    if (download.part_path.has_parent_path()) {
        fs::create_directories(download.part_path.parent_path(), dir_error);
    }
    if (dir_error) {
        co_return std::unexpected(
            failed(fmt::format("Failed to create dir: {}", dir_error.message())));
    }

    std::shared_ptr<platform::http::Exchange> exchange;
    ResponseHead head;
    // A second request only when the first answered from another version than the partial file.
    for (int attempt = 0;; ++attempt) {
        const auto stored = start > 0 ? stored_validator(download.part_path) : std::nullopt;
        exchange = client.start(build_request(download, start, stored));
        auto answered = co_await platform::http::async_head(exchange);
        if (!answered) {
            co_return std::unexpected(failed(fmt::format("HTTP error: {}", answered.error())));
        }
        head = std::move(*answered);
        if (head.status < 200 || head.status > 299) {
            co_return std::unexpected(
                failed(fmt::format("Download failed ({} {}): {}", head.status,
                                   platform::http::reason_phrase(head.status), download.url)));
        }
        // A 200 answer carries the whole file and is accepted whatever the offset. If 1000 bytes
        // are held and a 206 starts at 500, the exchange is canceled, the partial file removed and
        // a second request sent without a range; that answer is then taken, so the loop ends after
        // two requests at most.
        if (head.status != 206 || start == 0 || continues_partial(head, start, stored) ||
            attempt > 0) {
            break;
        }
        exchange->cancel();
        if (auto reset = reset_partial(download.part_path); !reset) {
            co_return std::unexpected(failed(reset.error()));
        }
        start = 0;
    }

    // Only a 206 answer to a range request may be appended. A 200 answer starts at byte 0, so the
    // old bytes are truncated away. Appending relies on the file still being `start` bytes long.
    const bool append = head.status == 206 && start > 0;
    const int flags =
        append ? (O_WRONLY | O_APPEND | O_CLOEXEC) : (O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
    platform::fs::UniqueFd file(::open(download.part_path.c_str(), flags, 0644));
    if (!file.valid()) {
        co_return std::unexpected(
            failed((append ? "Failed to reopen part: " : "Failed to create part: ") +
                   system_error_text()));
    }
    // Written before the first chunk, so a transfer that breaks off early already has the mark its
    // next attempt needs.
    store_validator(download.part_path, validator_of(head));
    std::uint64_t downloaded = append ? start : 0;
    // The caller's size takes precedence over the server's. While neither is known, the byte cap
    // and the disk reserve apply instead.
    const auto size = download.expected_size ? download.expected_size : stated_size(head);

    while (true) {
        auto chunk = co_await platform::http::async_chunk(exchange);
        // An end mark that arrives together with bytes does not stop the loop yet, because those
        // bytes still have to be written.
        if (chunk && chunk->end && chunk->bytes.empty()) {
            break;
        }
        // Comes before the error check, so a job canceled while its stream broke ends as canceled
        // and not as failed. After a pause the held chunk is still written.
        if (signals->canceled() ||
            co_await signals->wait_if_paused() == JobSignals::Wait::Canceled) {
            exchange->cancel();
            co_return std::unexpected(JobError::canceled());
        }
        if (!chunk) {
            co_return std::unexpected(failed(fmt::format("Stream error: {}", chunk.error())));
        }
        if (!chunk->bytes.empty()) {
            // Checked before writing, so the partial file never grows past the expected size: with
            // 1990 of 2000 bytes held, a chunk of 20 is refused and the file stays at 1990.
            if (download.expected_size &&
                downloaded + chunk->bytes.size() > *download.expected_size) {
                exchange->cancel();
                co_return std::unexpected(failed(
                    fmt::format("Stream error: the server sent more than the expected {} bytes",
                                *download.expected_size)));
            }
            if (!size && downloaded + chunk->bytes.size() > download.max_unsized_bytes) {
                exchange->cancel();
                co_return std::unexpected(failed(
                    fmt::format("Stream error: the server stated no size and sent more than {} "
                                "bytes",
                                download.max_unsized_bytes)));
            }
            // Checked at each chunk: other programs fill the disk too.
            if (!size && !leaves_disk_reserve(download.part_path, chunk->bytes.size())) {
                exchange->cancel();
                co_return std::unexpected(failed(
                    "The download stopped: the server stated no size for this file and the disk "
                    "would have less than 256 MiB free."));
            }
            if (auto written = platform::fs::write_descriptor(file.get(), chunk->bytes); !written) {
                co_return std::unexpected(failed(fmt::format("Write failed: {}", written.error())));
            }
            // Counted only after the write succeeded, so reported progress never runs ahead of the
            // file.
            downloaded += chunk->bytes.size();
            download.on_progress(downloaded);
        }
    }
    // Closed by hand because some file systems report a failed write only at close, and the
    // destructor could not pass that on.
    if (file.close() != 0) {
        co_return std::unexpected(failed(fmt::format("Flush failed: {}", system_error_text())));
    }
    // Both numbers cover the whole file, also after a resume: 1000 bytes kept and 1000 received
    // match a stated 2000.
    if (size && downloaded != *size) {
        co_return std::unexpected(failed(fmt::format(
            "Stream error: the server sent {} of the expected {} bytes", downloaded, *size)));
    }
    co_return downloaded;
}

} // namespace tarn::models::downloads
