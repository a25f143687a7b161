/*
 * Holds the state of one HTTP exchange between libcurl, which delivers headers and body bytes, and
 * a reader, who asks for them through callbacks. The constructor sets up the easy handle;
 * header_line and body_bytes then fill the head and the buffer, while settle, finish and fail mark
 * how far the exchange has come. Each of these events ends in answer_waiters, which matches what
 * is there with who is waiting. The state they share is guarded by one mutex, and callbacks run
 * only after it is released.
 */
#include "platform/http/transfer.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "platform/http/status_text.hpp"
#include "platform/text/ascii.hpp"

namespace tarn::platform::http {

namespace {

bool has_line_break(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// Accepts visible ASCII without separators: "X-Id" passes, while "X Id", "X:Id" and an empty name
// do not. Bytes from 128 up fail as well, which relies on the unsigned char.
bool is_token(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return c > 32 && c < 127 && c != ':' && c != '"' && c != '(' && c != ')' && c != ',' &&
               c != '/' && c != ';' && c != '<' && c != '=' && c != '>' && c != '?' && c != '@' &&
               c != '[' && c != '\\' && c != ']' && c != '{' && c != '}';
    });
}

// A GET with a body goes past the first branch and is sent as a custom method with post fields.
// HEAD returns early, so a body given with it is not sent.
void set_method(CURL* curl, const Request& request) {
    if (request.method == "GET" && request.body.empty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        return;
    }
    if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        return;
    }
    // A plain POST (no custom method) lets redirects turn it into a GET as browsers do.
    if (request.method != "POST") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    const bool sends_body = !request.body.empty() || request.method == "POST" ||
                            request.method == "PUT" || request.method == "PATCH";
    if (sends_body) {
        // The explicit size lets a body hold zero bytes. libcurl does not copy the post fields, so
        // the request must stay unchanged for as long as the handle uses it.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    }
}

void set_proxy(CURL* curl, const Proxy& proxy) {
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.url.c_str());
    if (!proxy.username.empty()) {
        curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxy.username.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
    }
    if (!proxy.no_proxy.empty()) {
        curl_easy_setopt(curl, CURLOPT_NOPROXY, proxy.no_proxy.c_str());
    }
}

} // namespace

Transfer::Transfer(Request request) : request_(std::move(request)) {
    configure();
}

// The handle goes first because it still refers to the lists. It is null when a header was
// refused, and freeing a null list does nothing.
Transfer::~Transfer() {
    if (easy_ != nullptr) {
        curl_easy_cleanup(easy_);
    }
    curl_slist_free_all(header_list_);
    curl_slist_free_all(resolve_list_);
    curl_slist_free_all(connect_to_list_);
}

// Stops at the first problem and leaves the cause in setup_error_, which Client::start checks
// before handing the transfer to the loop.
void Transfer::configure() {
    for (const auto& header : request_.headers) {
        // A line break inside a value would end the header early and turn the rest into a line of
        // its own.
        if (!is_token(header.name) || has_line_break(header.value)) {
            setup_error_ = fmt::format("invalid HTTP header \"{}\"", header.name);
            return;
        }
        header_list_ = curl_slist_append(header_list_,
                                         fmt::format("{}: {}", header.name, header.value).c_str());
    }
    // No guessed form type for bodies, and no 100-continue round trip before them.
    if (!find_header(request_.headers, "Content-Type")) {
        // A name with nothing after the colon tells libcurl to leave out the header it would add
        // itself.
        header_list_ = curl_slist_append(header_list_, "Content-Type:");
    }
    if (!find_header(request_.headers, "Expect")) {
        header_list_ = curl_slist_append(header_list_, "Expect:");
    }

    easy_ = curl_easy_init();
    if (easy_ == nullptr) {
        setup_error_ = "libcurl could not start";
        return;
    }
    curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
    if (curl_easy_setopt(easy_, CURLOPT_URL, request_.url.c_str()) != CURLE_OK) {
        setup_error_ = "the URL is too long";
        return;
    }
    // Limits both the first URL and redirect targets to HTTP, since libcurl may speak other
    // protocols too.
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set_method(easy_, request_);
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, header_list_);
    // Keeps libcurl from using signals for timeouts, which does not go together with several
    // threads.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_text_);
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request_.connect_timeout.count()));
    curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(request_.timeout.count()));
    // Fails the transfer once it stays below one byte per second for the whole stall time.
    if (request_.stall_timeout.count() > 0) {
        curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(request_.stall_timeout.count()));
    }
    // Zero counts as none, as in is_final_status_locked. The two tests must agree, or the head of
    // a redirect still to be followed would be answered.
    if (request_.max_redirections && *request_.max_redirections > 0) {
        curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, static_cast<long>(*request_.max_redirections));
    }
    if (request_.proxy) {
        set_proxy(easy_, *request_.proxy);
    }
    for (const auto& entry : request_.resolve) {
        resolve_list_ = curl_slist_append(resolve_list_, entry.c_str());
    }
    for (const auto& entry : request_.connect_to) {
        connect_to_list_ = curl_slist_append(connect_to_list_, entry.c_str());
    }
    if (resolve_list_ != nullptr) {
        curl_easy_setopt(easy_, CURLOPT_RESOLVE, resolve_list_);
    }
    if (connect_to_list_ != nullptr) {
        curl_easy_setopt(easy_, CURLOPT_CONNECT_TO, connect_to_list_);
    }
    // Keeps a proxy's answer to CONNECT out of header_line, where it could be taken for the head.
    curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, on_body_bytes);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
}

std::size_t Transfer::on_header_line(char* data, std::size_t size, std::size_t count, void* self) {
    static_cast<Transfer*>(self)->header_line(std::string_view(data, size * count));
    return size * count;
}

std::size_t Transfer::on_body_bytes(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<Transfer*>(self)->body_bytes(data, size * count);
}

// Called once per header line of every response, interim ones and redirects included.
void Transfer::header_line(std::string_view line) {
    std::unique_lock lock(mutex_);
    if (head_) {
        return; // trailers
    }
    // A status line opens a new response, so headers of an earlier interim answer or redirect are
    // dropped.
    if (line.starts_with("HTTP/")) {
        headers_.clear();
        return;
    }
    if (!text::trim(line).empty()) {
        if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            headers_.push_back({std::string(text::trim(line.substr(0, colon))),
                                std::string(text::trim(line.substr(colon + 1)))});
        }
        return;
    }
    // The blank line ends a header block. A final head is stored here, but notify_head_locked
    // holds it back until the transfer settles, finishes or fails.
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    if (!is_final_status_locked(status)) {
        return;
    }
    head_ = current_head_locked();
    answer_waiters(std::move(lock));
}

// Interim answers and redirects that libcurl goes on to follow (or fails on) are not the head.
bool Transfer::is_final_status_locked(long status) const {
    // 101 is final because no further HTTP answer follows it.
    if (status >= 100 && status < 200 && status != 101) {
        return false;
    }
    const bool follows = request_.max_redirections && *request_.max_redirections > 0;
    // With 5 redirects allowed, a 302 with a Location is skipped, while a 302 without one is
    // final, as there is nowhere to go.
    const bool redirect = status >= 300 && status < 400 && status != 304 &&
                          find_header(headers_, "Location").has_value();
    return !(follows && redirect);
}

ResponseHead Transfer::current_head_locked() const {
    ResponseHead head;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &head.status);
    head.status_text = std::string(reason_phrase(head.status));
    char* url = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &url);
    head.url = url != nullptr ? url : request_.url;
    head.headers = headers_;
    return head;
}

std::size_t Transfer::body_bytes(const char* data, std::size_t size) {
    std::unique_lock lock(mutex_);
    if (failure_) {
        return 0; // cancelled: makes libcurl stop
    }
    if (!head_) {
        head_ = current_head_locked();
    }
    // A body of exactly max_body_bytes is accepted. body_received_ counts only bytes put in the
    // buffer, so a piece refused by a pause and offered again is not counted twice.
    if (request_.max_body_bytes != 0 && body_received_ + size > request_.max_body_bytes) {
        // The reader gets what came within the bound, then this failure.
        failure_ = fmt::format("the body is larger than {} bytes", request_.max_body_bytes);
        answer_waiters(std::move(lock));
        return 0;
    }
    // Tested before appending, so the buffer can pass the limit by one piece: with 1048575 bytes
    // held and a limit of 1048576, a piece of 16384 is still taken, making 1064959.
    if (buffer_.size() >= request_.body_buffer_limit) {
        // libcurl keeps these bytes and offers them again once resumed.
        paused_ = true;
        answer_waiters(std::move(lock));
        return CURL_WRITEFUNC_PAUSE;
    }
    buffer_.append(data, size);
    body_received_ += size;
    answer_waiters(std::move(lock));
    return size;
}

void Transfer::on_head(Exchange::HeadCallback callback) {
    std::unique_lock lock(mutex_);
    head_waiter_ = std::move(callback);
    answer_waiters(std::move(lock));
}

bool Transfer::read(Exchange::ChunkCallback callback) {
    std::unique_lock lock(mutex_);
    if (reader_) {
        lock.unlock();
        callback(tarn::fail("a read of this body is already waiting"));
        return false;
    }
    reader_ = std::move(callback);
    // Serving empties the buffer, so room is measured afterwards. Clearing paused_ under the same
    // lock means one pause leads to one resume.
    auto serve = serve_reader_locked();
    const bool resume = paused_ && buffer_.size() < request_.body_buffer_limit;
    paused_ = paused_ && !resume;
    lock.unlock();
    if (serve) {
        serve();
    }
    return resume;
}

std::size_t Transfer::buffered_bytes() const {
    std::lock_guard lock(mutex_);
    return buffer_.size();
}

std::optional<std::string> Transfer::take_whole_body(std::size_t limit) {
    std::lock_guard lock(mutex_);
    // A size different from body_received_ shows that part was read: 300 received and 100 read
    // leaves 200, so nothing is returned. An empty body that ended cleanly gives an empty string,
    // not none.
    if (!finished_ || failure_ || reader_ || buffer_.size() != body_received_ ||
        buffer_.size() > limit) {
        return std::nullopt;
    }
    return std::exchange(buffer_, {});
}

// The first cause is kept. Unlike finish, this drops buffered bytes, so the reader gets the
// failure at once. The result tells the caller whether the transfer still has to be taken off the
// loop.
bool Transfer::fail(std::string cause) {
    std::unique_lock lock(mutex_);
    const bool running = !finished_ && !failure_;
    if (!failure_) {
        failure_ = std::move(cause);
    }
    if (!head_) {
        head_ = tarn::fail(*failure_);
    }
    buffer_.clear();
    answer_waiters(std::move(lock));
    return running;
}

// Releases a stored head to its waiter, once; a call before the head is known changes nothing.
void Transfer::settle() {
    std::unique_lock lock(mutex_);
    if (head_ && !head_settled_) {
        head_settled_ = true;
        answer_waiters(std::move(lock));
    }
}

// A broken transfer keeps what it received: the reader gets those bytes, then the failure.
void Transfer::finish(CURLcode code) {
    std::unique_lock lock(mutex_);
    finished_ = true;
    // A failure already set wins: after the body limit is passed, libcurl reports only a write
    // error, which would hide the real cause.
    if (code != CURLE_OK && !failure_) {
        failure_ = error_text_[0] != '\0' ? std::string(error_text_) : curl_easy_strerror(code);
    }
    if (!head_) {
        head_ = failure_ ? Result<ResponseHead>(tarn::fail(*failure_)) : current_head_locked();
    }
    answer_waiters(std::move(lock));
}

// Takes the lock over from the caller and collects both answers under it, then runs them unlocked,
// head first. A callback may call read again, which would deadlock on a mutex still held.
void Transfer::answer_waiters(std::unique_lock<std::mutex> lock) {
    auto notify = notify_head_locked();
    auto serve = serve_reader_locked();
    lock.unlock();
    if (notify) {
        notify();
    }
    if (serve) {
        serve();
    }
}

Transfer::Deferred Transfer::notify_head_locked() {
    if (!head_ || !head_waiter_ || !(head_settled_ || finished_ || failure_)) {
        return {};
    }
    // Copies the head, so a later on_head gets it too.
    return [waiter = std::exchange(head_waiter_, nullptr), head = *head_]() mutable {
        waiter(std::move(head));
    };
}

// The order matters: buffered bytes, then the failure, then the end. With 5 bytes held and a
// failure set, one read gets the 5 bytes and the next gets the failure.
Transfer::Deferred Transfer::serve_reader_locked() {
    if (!reader_) {
        return {};
    }
    Result<BodyChunk> answer;
    if (!buffer_.empty()) {
        answer = BodyChunk{std::exchange(buffer_, {}), false};
    } else if (failure_) {
        answer = tarn::fail(*failure_);
    } else if (finished_) {
        answer = BodyChunk{{}, true};
    } else {
        return {};
    }
    // Emptying reader_ before the callback runs lets that callback start the next read.
    return [reader = std::exchange(reader_, nullptr), answer = std::move(answer)]() mutable {
        reader(std::move(answer));
    };
}

} // namespace tarn::platform::http
