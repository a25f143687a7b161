/*
 * Starts HTTP exchanges and offers them through callbacks or blocking waits. Client::start wraps a
 * request in a Transfer, which holds the exchange's state, and hands it to the TransferLoop; the
 * Exchange passes calls on to that Transfer and tells the loop when to resume or remove it.
 * Client::send drives the same path to its end with the waiting calls. An Exchange holds its loop
 * only weakly, so it can outlive the Client.
 */
#include "platform/http/client.hpp"

#include <curl/curl.h>

#include <future>
#include <mutex>

#include <fmt/format.h>

#include "platform/http/transfer.hpp"
#include "platform/http/transfer_loop.hpp"
#include "platform/text/ascii.hpp"

namespace tarn::platform::http {

namespace {

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

// The result points into `headers`, so it must not outlive them or a change to them.
std::optional<std::string_view> find_header(const std::vector<Header>& headers,
                                            std::string_view name) {
    for (const auto& header : headers) {
        if (text::ascii_equals_ignoring_case(header.name, name)) {
            return header.value;
        }
    }
    return std::nullopt;
}

Exchange::Exchange(std::shared_ptr<Transfer> transfer, std::weak_ptr<TransferLoop> loop)
    : transfer_(std::move(transfer)), loop_(std::move(loop)) {}

Exchange::~Exchange() {
    cancel();
}

void Exchange::on_head(HeadCallback callback) {
    transfer_->on_head(std::move(callback));
}

void Exchange::read(ChunkCallback callback) {
    // True means this read made room in a paused transfer, which the loop then has to wake.
    if (transfer_->read(std::move(callback))) {
        if (auto loop = loop_.lock()) {
            loop->resume(transfer_);
        }
    }
}

void Exchange::cancel() {
    // fail() returns true only if the transfer was still running, so cancelling twice or dropping
    // a finished exchange does not go to the loop again.
    if (transfer_->fail(std::string(kCancelledText))) {
        if (auto loop = loop_.lock()) {
            loop->remove(transfer_);
        }
    }
}

Result<ResponseHead> Exchange::wait_head() {
    std::promise<Result<ResponseHead>> promise;
    auto future = promise.get_future();
    // Capturing the local promise by reference works because get() returns only after the callback
    // has set it.
    on_head([&promise](Result<ResponseHead> head) { promise.set_value(std::move(head)); });
    return future.get();
}

Result<BodyChunk> Exchange::wait_chunk() {
    std::promise<Result<BodyChunk>> promise;
    auto future = promise.get_future();
    read([&promise](Result<BodyChunk> chunk) { promise.set_value(std::move(chunk)); });
    return future.get();
}

std::size_t Exchange::buffered_bytes() const {
    return transfer_->buffered_bytes();
}

std::optional<std::string> Exchange::take_whole_body(std::size_t limit) {
    return transfer_->take_whole_body(limit);
}

Client::Client() {
    init_curl_once();
    loop_ = std::make_shared<TransferLoop>();
}

Client::~Client() {
    if (loop_) {
        loop_->stop();
    }
}

Client::Client(Client&&) noexcept = default;

Client& Client::operator=(Client&& other) noexcept {
    if (this != &other) {
        if (loop_) {
            loop_->stop();
        }
        loop_ = std::move(other.loop_);
    }
    return *this;
}

std::shared_ptr<Exchange> Client::start(Request request) {
    auto transfer = std::make_shared<Transfer>(std::move(request));
    // A request that could not be set up never reaches the loop; its cause is stored in the
    // transfer and comes out of the first wait like any other failure.
    if (const auto& error = transfer->setup_error()) {
        transfer->fail(*error);
    } else {
        loop_->add(transfer);
    }
    return std::make_shared<Exchange>(std::move(transfer), loop_);
}

Result<Response> Client::send(const Request& request) {
    auto failed = [&](const std::string& cause) {
        return fail(fmt::format("{} {} failed: {}", request.method, request.url, cause));
    };
    // Passes a copy, so the method and URL are still there for the failure text.
    auto exchange = start(request);
    auto head = exchange->wait_head();
    if (!head) {
        return failed(head.error());
    }
    Response response{head->status, std::move(head->headers), {}};
    while (true) {
        auto chunk = exchange->wait_chunk();
        if (!chunk) {
            return failed(chunk.error());
        }
        if (chunk->end) {
            return response;
        }
        response.body += chunk->bytes;
    }
}

} // namespace tarn::platform::http
