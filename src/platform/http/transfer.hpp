#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/client.hpp"

namespace tarn::platform::http {

// One libcurl easy transfer and what it has received, shared by the transfer thread (which
// feeds it from libcurl's callbacks) and the exchange's reader. Guarded by its own mutex;
// callbacks run after the mutex is released.
class Transfer {
public:
    explicit Transfer(Request request);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    CURL* easy() const { return easy_; }
    // Why the request could not be handed to libcurl; such a transfer is never started.
    const std::optional<std::string>& setup_error() const { return setup_error_; }

    // Reader side.
    void on_head(Exchange::HeadCallback callback);
    // True when the read took the buffer below its limit while libcurl was paused: the caller
    // must then ask the transfer thread to resume it.
    bool read(Exchange::ChunkCallback callback);
    std::size_t buffered_bytes() const;
    // The whole body, once the transfer ended cleanly, when nothing of it was read and it holds
    // at most `limit` bytes; the next read then answers the end.
    std::optional<std::string> take_whole_body(std::size_t limit);

    // Ends the transfer with `cause` (drops what is buffered); true when it was still running.
    bool fail(std::string cause);
    // Transfer-thread side: libcurl has taken in what had arrived, so a head that came is
    // answered now, with the body bytes that came with it already buffered.
    void settle();
    // Transfer-thread side: libcurl is done with the transfer.
    void finish(CURLcode code);

private:
    using Deferred = std::move_only_function<void()>;

    static std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t on_body_bytes(char* data, std::size_t size, std::size_t count, void* self);
    void configure();
    void header_line(std::string_view line);
    std::size_t body_bytes(const char* data, std::size_t size);
    bool is_final_status_locked(long status) const;
    ResponseHead current_head_locked() const;
    // Releases the mutex, then runs what the change owes: the head's waiter, then the reader.
    void answer_waiters(std::unique_lock<std::mutex> lock);
    // The callbacks owed after a change, to be run once the mutex is released.
    Deferred notify_head_locked();
    Deferred serve_reader_locked();

    Request request_;
    CURL* easy_ = nullptr;
    curl_slist* header_list_ = nullptr;
    curl_slist* resolve_list_ = nullptr;
    curl_slist* connect_to_list_ = nullptr;
    char error_text_[CURL_ERROR_SIZE] = {};
    std::optional<std::string> setup_error_;

    mutable std::mutex mutex_;
    std::vector<Header> headers_; // of the response being received
    std::optional<Result<ResponseHead>> head_;
    bool head_settled_ = false;
    Exchange::HeadCallback head_waiter_;
    std::string buffer_;
    std::uint64_t body_received_ = 0;
    std::optional<std::string> failure_;
    bool finished_ = false;
    bool paused_ = false;
    Exchange::ChunkCallback reader_;
};

} // namespace tarn::platform::http
