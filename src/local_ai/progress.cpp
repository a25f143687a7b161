/*
 * Downloads a file over HTTP to disk while reporting how far it has come. The coroutine hands the
 * whole transfer to the blocking pool, where one loop waits for a chunk, writes it completely and
 * then sends an event through the scope's sink. The sink is therefore called on a pool thread
 * during a download and must cope with that. The caller's start and end place the download within
 * the progress of a longer job.
 */
#include "local_ai/progress.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "local_ai/http_get.hpp"
#include "platform/fs/unique_fd.hpp"
#include "platform/http/client.hpp"

namespace tarn::local_ai {

namespace {

namespace http = platform::http;

std::string os_text(int error) {
    return std::system_category().message(error);
}

// Zero stands for an unknown length: a missing header, text that is not a number and a value too
// large for 64 bits all leave it at 0, and the download then sends no progress.
std::uint64_t announced_length(const http::ResponseHead& head) {
    const auto length = head.header("Content-Length");
    std::uint64_t value = 0;
    if (length) {
        std::from_chars(length->data(), length->data() + length->size(), value);
    }
    return value;
}

// A write may take only part of the bytes, so the view shrinks by what was accepted until nothing
// is left. On failure errno holds the cause, which the caller must read before another call
// changes it.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put <= 0) {
            if (put < 0 && errno == EINTR) {
                continue;
            }
            // A write that returns 0 sets no errno, so one is supplied; otherwise the caller would
            // report a stale cause.
            if (put == 0) {
                errno = EIO;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// The transfer on the blocking pool; events go out from there, as emitting is thread-safe.
Status download_blocking(const ProgressScope& scope, const std::string& url,
                         const std::filesystem::path& destination, const std::string& label,
                         double start, double end) {
    http::Request request;
    request.url = url;
    request.timeout = std::chrono::milliseconds(0);
    request.max_redirections = 10;
    http::Client client;
    auto exchange = client.start(request);
    auto head = exchange->wait_head();
    if (!head) {
        return fail(fmt::format("Download failed: {}", head.error()));
    }
    if (head->status < 200 || head->status > 299) {
        return fail(fmt::format("Download failed: {}", status_line(head->status)));
    }
    const std::uint64_t total = announced_length(*head);
    // Opened only after a good status, because O_TRUNC empties an existing file at once; a refused
    // request leaves it as it was.
    platform::fs::UniqueFd file(
        ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.valid()) {
        return fail(fmt::format("Failed to create download file: {}", os_text(errno)));
    }
    std::uint64_t written = 0;
    while (true) {
        auto chunk = exchange->wait_chunk();
        if (!chunk) {
            return fail(fmt::format("Download error: {}", chunk.error()));
        }
        if (chunk->end) {
            break;
        }
        if (!write_all(file.get(), chunk->bytes)) {
            return fail(fmt::format("Write error: {}", os_text(errno)));
        }
        written += chunk->bytes.size();
        if (total > 0) {
            const double fraction = static_cast<double>(written) / static_cast<double>(total);
            // With 50 of 200 bytes written the fraction is 0.25 and the text says 25%; for a start
            // of 0.2 and an end of 0.6 the progress sent is 0.3. The clamp keeps the conversion to
            // an integer within its range.
            const auto percent = static_cast<std::uint64_t>(
                std::clamp(std::trunc(fraction * 100), 0.0, 4294967295.0));
            emit_progress(scope, "download", fmt::format("{}... {}%", label, percent),
                          start + fraction * (end - start));
        }
    }
    // fsync must precede close, which gives up the descriptor. Both results count, since the
    // system may report a failed write only here.
    if (::fsync(file.get()) != 0 || file.close() != 0) {
        return fail(fmt::format("Flush error: {}", os_text(errno)));
    }
    return {};
}

} // namespace

void emit_progress(const ProgressScope& scope, std::string stage, std::string message,
                   double progress) {
    Json payload = Json::object();
    if (scope.service_id) {
        payload["service_id"] = *scope.service_id;
    }
    payload["stage"] = std::move(stage);
    payload["progress"] = progress;
    payload["message"] = std::move(message);
    scope.sink(payload);
}

boost::asio::awaitable<Status>
download_archive_with_progress(platform::runtime::Runtime& runtime, const ProgressScope& scope,
                               std::string url, std::filesystem::path destination,
                               std::string label, double start, double end) {
    // The lambda may capture by reference because this coroutine's frame, with its by-value
    // parameters, lives until the transfer ends. The scope is itself a reference, so the caller
    // has to keep it alive until then.
    co_return co_await runtime.run_blocking(
        [&] { return download_blocking(scope, url, destination, label, start, end); });
}

} // namespace tarn::local_ai
