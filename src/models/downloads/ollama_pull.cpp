/*
 * Posts a pull request to an Ollama server and follows the reply, which is a stream of JSON
 * objects, one to a line. Chunks need not end where lines do, so they are gathered in a buffer
 * that is cut at line feeds, and each complete line goes to handle_line. That either emits
 * progress, ends the pull as done or ends it as failed. Each wait for a chunk is raced against the
 * job's stop signal, and both the buffer and an error body are held to one size limit.
 */
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "models/downloads/runners.hpp"
#include "platform/http/async_exchange.hpp"
#include "platform/http/status_text.hpp"
#include "platform/json/strict_parse.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::models::downloads {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;

namespace {

// A status line or an error answer longer than this is no Ollama's: theirs are a few hundred bytes.
constexpr std::size_t kMaxReplyTextBytes = std::size_t{1} << 20;

// A member that is absent, null, text, negative or fractional gives none, so an odd count is left
// out of the progress and does not fail the pull.
std::optional<std::uint64_t> unsigned_member(const Json& line, const char* key) {
    const auto found = line.find(key);
    if (found == line.end() || !found->is_number_unsigned()) {
        return std::nullopt;
    }
    return found->get<std::uint64_t>();
}

enum class LineOutcome { GoOn, Success };

// One status line of the pull's reply; an "error" string ends the pull as failed.
JobResult<LineOutcome> handle_line(std::string_view raw, const EmitProgress& emit,
                                   const std::string& job_id) {
    // Invalid bytes are replaced first, so both the parser and the emitted message get valid
    // UTF-8. The trimmed view points into this string, which must therefore stay alive as long as
    // the view.
    const std::string decoded = platform::text::replace_invalid_utf8(raw);
    const std::string_view text = platform::text::trim_unicode_whitespace(decoded);
    if (text.empty()) {
        return LineOutcome::GoOn;
    }
    auto parsed = json::parse_bounded(text);
    // A line that is not a JSON object is skipped; it does not fail the pull.
    if (!parsed || !parsed->is_object()) {
        return LineOutcome::GoOn;
    }
    const Json& line = *parsed;
    // Tested before the status, so a line that carries both counts as a failure.
    if (const auto error = line.find("error"); error != line.end() && error->is_string()) {
        return std::unexpected(JobError::failed(error->get<std::string>()));
    }
    const auto status_member = line.find("status");
    const std::string status = status_member != line.end() && status_member->is_string()
                                   ? status_member->get<std::string>()
                                   : std::string();
    if (status == "success") {
        return LineOutcome::Success;
    }
    DownloadProgress progress{.jobId = job_id, .status = JobStatus::Running};
    progress.bytes = unsigned_member(line, "completed");
    progress.totalBytes = unsigned_member(line, "total");
    // The share is that of this line's own counts: 250 of 1000 gives 0.25. Without both counts, or
    // with a total of zero, pct stays unset.
    if (progress.bytes && progress.totalBytes && *progress.totalBytes != 0) {
        progress.pct =
            static_cast<double>(*progress.bytes) / static_cast<double>(*progress.totalBytes);
    }
    if (!status.empty()) {
        progress.message = status;
    }
    emit(progress);
    return LineOutcome::GoOn;
}

JobError too_long_line() {
    return JobError::failed(
        fmt::format("Stream error: a status line is longer than {} bytes", kMaxReplyTextBytes));
}

// The whole body, or `fallback` when it cannot be read or passes kMaxReplyTextBytes.
asio::awaitable<std::string> body_text(std::shared_ptr<platform::http::Exchange> exchange,
                                       std::string fallback) {
    std::string body;
    while (true) {
        auto chunk = co_await platform::http::async_chunk(exchange);
        if (!chunk) {
            co_return fallback;
        }
        if (chunk->end) {
            co_return body;
        }
        body += chunk->bytes;
        // Tested after the append, so the text held can pass the limit by one chunk at most before
        // it is dropped.
        if (body.size() > kMaxReplyTextBytes) {
            co_return fallback;
        }
    }
}

} // namespace

asio::awaitable<JobResult<>> run_ollama_pull(EmitProgress emit, std::string job_id,
                                             std::string base_url, std::string model_id,
                                             std::shared_ptr<JobSignals> signals) {
    platform::http::Client client;
    platform::http::Request request;
    request.method = "POST";
    request.url = normalize_base_url(base_url) + "/api/pull";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = Json{{"name", model_id}, {"stream", true}}.dump();
    request.timeout = std::chrono::seconds(3600);
    auto exchange = client.start(std::move(request));
    auto head = co_await platform::http::async_head(exchange);
    if (!head) {
        co_return std::unexpected(
            JobError::failed(fmt::format("Pull request failed: {}", head.error())));
    }
    // The status text also stands in for a body that cannot be read, so the message has a cause
    // either way: "Ollama error 404 Not Found: 404 Not Found".
    if (head->status < 200 || head->status > 299) {
        const std::string status =
            fmt::format("{} {}", head->status, platform::http::reason_phrase(head->status));
        const std::string body = co_await body_text(exchange, status);
        co_return std::unexpected(JobError::failed(fmt::format(
            "Ollama error {}: {}", status, platform::text::trim_unicode_whitespace(body))));
    }

    std::string pending;
    while (true) {
        auto next_chunk = platform::http::async_chunk(exchange);
        auto stop = signals->wait_for_stop();
        // The first of the two to finish wins and the other is canceled, so a stop does not wait
        // for the server's next bytes. Index 1 is the stop, and its JobError becomes the job's
        // result.
        auto first = co_await (std::move(next_chunk) || std::move(stop));
        if (first.index() == 1) {
            co_return std::unexpected(std::get<1>(std::move(first)));
        }
        auto chunk = std::get<0>(std::move(first));
        if (!chunk) {
            co_return std::unexpected(
                JobError::failed(fmt::format("Stream error: {}", chunk.error())));
        }
        if (chunk->end) {
            co_return JobResult<>{};
        }
        // What the buffer held has no line feed: only the new bytes are searched.
        const std::size_t searched = pending.size();
        pending += chunk->bytes;
        // With "ab" held and "c\nde\nf" arriving, the search begins at 2 and finds the line feed
        // at 3, giving "abc". The next one is at 6, giving "de", and start ends at 7.
        std::size_t start = 0;
        for (auto newline = pending.find('\n', searched); newline != std::string::npos;
             newline = pending.find('\n', start)) {
            // The check after the loop sees only unfinished lines; a long line whose line feed
            // came with the same chunk has to be caught here.
            if (newline - start > kMaxReplyTextBytes) {
                co_return std::unexpected(too_long_line());
            }
            // The line is a view into the buffer, valid because nothing changes the buffer until
            // the loop is over.
            auto outcome =
                handle_line(std::string_view(pending).substr(start, newline - start), emit, job_id);
            start = newline + 1;
            if (!outcome) {
                co_return std::unexpected(std::move(outcome.error()));
            }
            if (*outcome == LineOutcome::Success) {
                co_return JobResult<>{};
            }
        }
        // Erasing once after the loop keeps the offsets above valid. It leaves only the unfinished
        // line, which is why the next search may skip what the buffer already holds.
        pending.erase(0, start);
        if (pending.size() > kMaxReplyTextBytes) {
            co_return std::unexpected(too_long_line());
        }
    }
}

} // namespace tarn::models::downloads
