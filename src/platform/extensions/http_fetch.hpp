#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/client.hpp"
#include "platform/json/json.hpp"
#include "platform/json/record.hpp"
#include "platform/result.hpp"
#include "platform/shell/access_control.hpp"

namespace tarn::platform::extensions {

// Follows the page's fetch when it names no limit.
inline constexpr unsigned kDefaultMaxRedirections = 10;

struct HeaderPair {
    std::string name;
    std::string value;
};

// A request body as the page gives it: a text, sent as its UTF-8 bytes, or a list of byte values.
// A text costs no list: a list of byte values takes several times the body's size in memory.
struct RequestBody {
    std::string bytes;
};

// The page's "clientConfig" of "plugin:http|fetch".
struct ClientConfig {
    std::string method;
    std::string url;
    std::optional<std::vector<HeaderPair>> headers;
    std::optional<RequestBody> data;
    std::optional<unsigned> max_redirections;
    std::optional<std::uint64_t> connect_timeout; // milliseconds
    // {all|http|https: url | {url, basicAuth: {username, password}, noProxy}}
    std::optional<Json> proxy;
    // {acceptInvalidCerts, acceptInvalidHostnames}; neither may be true.
    std::optional<Json> danger;
};

// The request a clientConfig describes, once its URL passed the HTTP scope. The exchange has no
// overall time limit: streams last as long as the server sends.
Result<http::Request> fetch_request(const ClientConfig& config,
                                    const shell::ResolvedAccess& access);

struct FetchResponse {
    http::ResponseHead head;
    std::uint32_t rid = 0; // the body
    // The whole body, when it came with the head and the page asked for it so: no id then.
    std::optional<std::string> body;
};

// {status, statusText, url, headers: [[name, value]], rid}, or with the whole body as base64
// text in "body" in place of "rid".
Json fetch_response_json(const FetchResponse& response);

// What "plugin:http|fetch_read_body" answers as raw bytes: the chunk, then one flag byte
// (1: the body has ended and the chunk is empty).
std::string body_chunk_bytes(http::BodyChunk chunk);

// The page's fetches by resource id: requests from fetch until their head arrives, then their
// bodies until read to the end or cancelled. Callbacks run on the client's transfer thread or
// on the calling thread. Thread-safe.
class Fetches {
public:
    using Rid = std::uint32_t;
    using SendCallback = std::move_only_function<void(Result<FetchResponse>)>;
    using ReadCallback = std::move_only_function<void(Result<http::BodyChunk>)>;

    // Starts the request at once; its outcome is collected by send. A key the page chose names
    // the request in place of its id until its head arrives, so that the page can send it
    // without waiting for the id first; a key in use is refused.
    Result<Rid> fetch(http::Request request, std::optional<std::string> key = {});
    // The id of the request started with `key`.
    Result<Rid> keyed(const std::string& key) const;
    // The response head, with a new id for its body; or, when `whole_body_limit` is given and
    // the whole body of at most that many bytes came with the head, with that body. Failures
    // read "error sending request for url ({url}): {cause}".
    void send(Rid rid, SendCallback done, std::optional<std::size_t> whole_body_limit);
    // The next chunk of a body; the id is released at the end of the body.
    void read_body(Rid rid, ReadCallback done);
    Status cancel(Rid rid);
    Status cancel_body(Rid rid);

    std::size_t open_count() const;

private:
    enum class Kind { request, body };
    struct Entry {
        Kind kind;
        std::shared_ptr<http::Exchange> exchange;
        std::string url;
        bool sending = false;
        std::optional<std::string> key;
    };

    // The entry of that kind; an error text for unknown ids.
    Result<Entry*> find_locked(Rid rid, Kind kind);
    Status cancel_entry(Rid rid, Kind kind);
    void forget_key_locked(const Entry& entry);
    void head_arrived(Rid rid, const std::string& url, Result<http::ResponseHead> head,
                      std::optional<std::size_t> whole_body_limit, SendCallback done);

    mutable std::mutex mutex_;
    std::map<Rid, Entry> entries_;
    std::map<std::string, Rid, std::less<>> keys_;
    Rid next_rid_ = 1;
    // Last: it ends every exchange, and with them their callbacks, before the table goes.
    http::Client client_;
};

} // namespace tarn::platform::extensions

template <> struct tarn::json::Codec<tarn::platform::extensions::RequestBody> {
    static Result<tarn::platform::extensions::RequestBody> read(const Json& value) {
        if (value.is_string()) {
            return tarn::platform::extensions::RequestBody{value.get<std::string>()};
        }
        if (!value.is_array()) {
            return fail(mismatch(value, "a text or a sequence of bytes"));
        }
        TARN_TRY(bytes, Codec<std::vector<std::uint8_t>>::read(value));
        return tarn::platform::extensions::RequestBody{std::string(bytes.begin(), bytes.end())};
    }
    static Json write(const tarn::platform::extensions::RequestBody& body) {
        return Codec<std::vector<std::uint8_t>>::write({body.bytes.begin(), body.bytes.end()});
    }
};

template <> struct tarn::json::RecordFields<tarn::platform::extensions::HeaderPair> {
    using T = tarn::platform::extensions::HeaderPair;
    static constexpr auto list =
        std::make_tuple(field("name", &T::name), field("value", &T::value));
};

template <> struct tarn::json::RecordFields<tarn::platform::extensions::ClientConfig> {
    using T = tarn::platform::extensions::ClientConfig;
    static constexpr auto list = std::make_tuple(
        field("method", &T::method), field("url", &T::url), field("headers", &T::headers),
        field("data", &T::data), field("maxRedirections", &T::max_redirections),
        field("connectTimeout", &T::connect_timeout), field("proxy", &T::proxy),
        field("danger", &T::danger));
};
