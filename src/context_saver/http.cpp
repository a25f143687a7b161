/*
 * Builds GET requests and reads a response body into memory, chunk by chunk, on the calling
 * thread. A caller makes the request with context_saver_request and passes it to
 * read_response_bytes, which checks the status, picks the expected size and sends progress to the
 * caller's sink after chunks that carry bytes.
 */
#include "context_saver/http.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "platform/http/status_text.hpp"

namespace tarn::context_saver::http {

namespace {

constexpr unsigned kMaxRedirections = 10;

std::optional<std::uint64_t> content_length(const platform::http::ResponseHead& head) {
    const auto value = head.header("Content-Length");
    if (!value) {
        return std::nullopt;
    }
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), length);
    // The whole value must be one decimal number that fits 64 bits: "1024" is accepted, while
    // "1024 bytes" or an overflowing number counts as no length.
    if (error != std::errc() || end != value->data() + value->size()) {
        return std::nullopt;
    }
    return length;
}

// With start 0.25 and end 0.72, 50 of 100 bytes gives 0.25 + 0.47 * 0.5 = 0.485 and the text
// "50%". An expected size of zero keeps the position at start and avoids dividing by zero.
void report(const BodyProgress& progress, std::uint64_t received, std::uint64_t expected) {
    const double fraction =
        expected == 0 ? 0.0 : static_cast<double>(received) / static_cast<double>(expected);
    const auto percent = static_cast<std::uint64_t>(100.0 * fraction);
    progress.sink({progress.stage,
                   progress.start + (progress.end - progress.start) * std::min(fraction, 1.0),
                   fmt::format("{} {}%", progress.message, percent)});
}

} // namespace

platform::http::Request context_saver_request(std::string url, std::chrono::milliseconds timeout) {
    platform::http::Request request;
    request.url = std::move(url);
    request.headers.push_back({"User-Agent", "VeskTarn/ContextSaver"});
    request.connect_timeout = kConnectTimeout;
    request.timeout = timeout;
    request.max_redirections = kMaxRedirections;
    return request;
}

Result<std::string>
read_response_bytes(platform::http::Client& client, const platform::http::Request& request,
                    std::string_view failure_prefix, const std::optional<BodyProgress>& progress,
                    std::uint64_t fallback_size, std::string_view body_failure_prefix) {
    auto exchange = client.start(request);
    auto head = exchange->wait_head();
    if (!head) {
        return fail(fmt::format("{}: {}", failure_prefix, head.error()));
    }
    if (head->status < 200 || head->status > 299) {
        return fail(fmt::format("{}: HTTP status {} {} for url ({})", failure_prefix, head->status,
                                platform::http::reason_phrase(head->status), head->url));
    }
    // An announced length wins even when it is 0; the fallback serves for a missing or unparsable
    // header.
    const std::uint64_t expected = content_length(*head).value_or(fallback_size);
    std::string body;
    for (;;) {
        auto chunk = exchange->wait_chunk();
        if (!chunk) {
            return fail(fmt::format("{}: {}", body_failure_prefix, chunk.error()));
        }
        // An empty last chunk adds nothing, so it ends the read without another report. A last
        // chunk that has bytes is appended and reported first.
        if (chunk->end && chunk->bytes.empty()) {
            return body;
        }
        body += chunk->bytes;
        if (progress) {
            report(*progress, body.size(), expected);
        }
        if (chunk->end) {
            return body;
        }
    }
}

} // namespace tarn::context_saver::http
