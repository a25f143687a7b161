#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "platform/json/json.hpp"
#include "platform/shell/stream_urls.hpp"

namespace tarn::platform::shell {

// Successful answers from this size on travel as a one-time URL the page fetches.
inline constexpr std::size_t kLargeReplyBytes = 256 * 1024;

// Raw bytes sent by the page instead of a JSON argument object.
struct BytesPayload {
    std::string bytes;
};

using Payload = std::variant<Json, BytesPayload>;

// Delivers one answer to the page: `ok` with the JSON text of the value, or the JSON text of the
// error value; a value's text may also come from a source, read as the page pulls it. Called at
// most once, from any thread.
using ReplySink = std::function<void(bool ok, StreamBody json_text)>;

// Answers one call exactly once, from any thread. Dropped unanswered, it rejects the call.
class Responder {
public:
    Responder(std::string command, ReplySink sink);
    Responder(Responder&& other) noexcept;
    // Rejects the call this responder still holds before taking over the other one.
    Responder& operator=(Responder&& other) noexcept;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    ~Responder();

    void resolve(const Json& value);
    // `json_text` must already be a serialised JSON value.
    void resolve_json_text(std::string json_text);
    // The value's JSON text, read from `source` as the page pulls it. Text that stops at a NUL
    // byte (which JSON text never holds) and goes on with a JSON value rejects the call with that
    // value: the source failed after part of the answer went out.
    void resolve_json_stream(std::unique_ptr<ByteSource> source);
    // Raw bytes reach the page as one base64 text, which it decodes with Uint8Array.fromBase64.
    void resolve_bytes(std::string_view bytes);
    void reject(const Json& error);

    bool answered() const { return sink_.load() == nullptr; }

private:
    void deliver(bool ok, StreamBody json_text);
    void reject_unanswered();

    std::string command_;
    // Owned; null once answered.
    std::atomic<ReplySink*> sink_;
};

class Page;

struct Invocation {
    std::string command;
    Payload payload;
    Responder responder;
    std::string window_label;
    // The page that sent the call; null for calls from no page.
    std::shared_ptr<Page> page = nullptr;
};

} // namespace tarn::platform::shell
