/*
 * Builds an HTTP request from the page's settings and tracks the running exchange in a table of
 * ids under one mutex. A request entry lasts until its head arrives; it then gives way to a body
 * entry with a new id, or to nothing when the whole body is handed over at once. A body entry goes
 * when its end is read or it is cancelled. Exchanges are sent, read and cancelled, and the
 * caller's callbacks run, with the mutex released, so a callback may call back into the table.
 */
#include "platform/extensions/http_fetch.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "platform/encoding/base64.hpp"
#include "platform/text/ascii.hpp"
#include "platform/try.hpp"

namespace tarn::platform::extensions {

namespace {

// Accepts the characters HTTP allows in a method name: "M-SEARCH" passes, while "GET /" fails on
// the space. The unsigned char parameter matters, because std::isalnum is undefined for negative
// values.
bool is_token(std::string_view text) {
    constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::all_of(text.begin(), text.end(), [&](unsigned char c) {
        return std::isalnum(c) != 0 || extra.find(static_cast<char>(c)) != std::string_view::npos;
    });
}

Result<http::Proxy> read_proxy(const Json& value) {
    if (value.is_string()) {
        return http::Proxy{value.get<std::string>(), {}, {}, {}};
    }
    // A value that is no object yields end() here, so one test below covers both a wrong type and
    // a missing url.
    const auto url = value.is_object() ? value.find("url") : value.end();
    if (url == value.end() || !url->is_string()) {
        return fail("a proxy must be a URL or an object with a url");
    }
    http::Proxy proxy{url->get<std::string>(), {}, {}, {}};
    if (auto auth = value.find("basicAuth"); auth != value.end() && !auth->is_null()) {
        // The null default makes a missing name fail is_string, just as a name of the wrong type
        // does.
        if (!auth->is_object() || !auth->value("username", Json()).is_string() ||
            !auth->value("password", Json()).is_string()) {
            return fail("a proxy's basicAuth needs a username and a password");
        }
        proxy.username = (*auth)["username"].get<std::string>();
        proxy.password = (*auth)["password"].get<std::string>();
    }
    if (auto no_proxy = value.find("noProxy"); no_proxy != value.end() && !no_proxy->is_null()) {
        if (!no_proxy->is_string()) {
            return fail("a proxy's noProxy must be a text");
        }
        proxy.no_proxy = no_proxy->get<std::string>();
    }
    return proxy;
}

// The entry for the URL's scheme ("http" or "https"), else "all".
Result<std::optional<http::Proxy>> proxy_for(const Json& config, std::string_view url) {
    if (!config.is_object()) {
        return fail("proxy must be an object");
    }
    const bool https = url.size() > 6 && text::ascii_lower(url.substr(0, 6)) == "https:";
    const char* scheme = https ? "https" : "http";
    for (const char* key : {scheme, "all"}) {
        // A null entry counts as absent and falls through to "all". A malformed entry ends the
        // search with its error instead.
        if (auto entry = config.find(key); entry != config.end() && !entry->is_null()) {
            TARN_TRY(proxy, read_proxy(*entry));
            return std::optional<http::Proxy>(std::move(proxy));
        }
    }
    return std::optional<http::Proxy>{};
}

// Refuses a request that asks for weaker checks, so the page gets an error rather than a setting
// silently ignored.
Status check_danger(const Json& danger) {
    for (const char* key : {"acceptInvalidCerts", "acceptInvalidHostnames"}) {
        const auto value = danger.is_object() ? danger.find(key) : danger.end();
        if (value != danger.end() && *value == true) {
            return fail(fmt::format("{} is not supported: certificates and host names are "
                                    "always checked",
                                    key));
        }
    }
    return {};
}

} // namespace

Result<http::Request> fetch_request(const ClientConfig& config,
                                    const shell::ResolvedAccess& access) {
    // The scope comes first: a URL outside it is refused before any other setting is looked at.
    if (!shell::url_allowed(access, config.url)) {
        return fail(fmt::format("url not allowed on the configured scope: {}", config.url));
    }
    if (!is_token(config.method)) {
        return fail(fmt::format("invalid HTTP method \"{}\"", config.method));
    }
    if (config.danger) {
        TARN_CHECK(check_danger(*config.danger));
    }
    http::Request request;
    request.method = config.method;
    request.url = config.url;
    for (const auto& header : config.headers.value_or(std::vector<HeaderPair>{})) {
        request.headers.push_back({header.name, header.value});
    }
    if (config.data) {
        request.body = config.data->bytes;
    }
    request.max_redirections = config.max_redirections.value_or(kDefaultMaxRedirections);
    if (config.connect_timeout) {
        request.connect_timeout = std::chrono::milliseconds(*config.connect_timeout);
    }
    request.timeout = std::chrono::milliseconds(0);
    // A JSON null means no proxy; passed on, it would fail as "proxy must be an object".
    if (config.proxy && !config.proxy->is_null()) {
        TARN_TRY(proxy, proxy_for(*config.proxy, config.url));
        request.proxy = std::move(proxy);
    }
    return request;
}

// Headers go out as an array of pairs, not an object, so repeated names such as Set-Cookie all
// survive in their order.
Json fetch_response_json(const FetchResponse& response) {
    Json headers = Json::array();
    for (const auto& header : response.head.headers) {
        headers.push_back(Json::array({header.name, header.value}));
    }
    Json answer = {{"status", response.head.status},
                   {"statusText", response.head.status_text},
                   {"url", response.head.url},
                   {"headers", std::move(headers)}};
    // Tests for presence, not length: an empty whole body still answers with "body" and no "rid".
    if (response.body) {
        answer["body"] = encoding::encode_base64(*response.body);
    } else {
        answer["rid"] = response.rid;
    }
    return answer;
}

// The flag goes last, so the page splits off the final byte: "abc" before the end becomes the four
// bytes 61 62 63 00, and the end itself the single byte 01.
std::string body_chunk_bytes(http::BodyChunk chunk) {
    std::string bytes = std::move(chunk.bytes);
    bytes.push_back(chunk.end ? '\x01' : '\x00');
    return bytes;
}

Result<Fetches::Rid> Fetches::fetch(http::Request request, std::optional<std::string> key) {
    // Held from the key check to the insertion, so two calls with the same key cannot both start a
    // request.
    std::lock_guard lock(mutex_);
    if (key && keys_.contains(*key)) {
        return fail(fmt::format("request key {} is already in use", *key));
    }
    std::string url = request.url;
    auto exchange = client_.start(std::move(request));
    // Requests and bodies draw from one counter that starts at 1, which leaves 0 for a response
    // without a body id.
    const Rid rid = next_rid_++;
    if (key) {
        keys_.emplace(*key, rid);
    }
    entries_.emplace(rid, Entry{Kind::request, std::move(exchange), std::move(url), false, key});
    return rid;
}

Result<Fetches::Rid> Fetches::keyed(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto found = keys_.find(key);
    if (found == keys_.end()) {
        return fail(fmt::format("no request has the key {}", key));
    }
    return found->second;
}

// Call with the mutex held and before the entry is erased, since the key is read from it.
void Fetches::forget_key_locked(const Entry& entry) {
    if (entry.key) {
        keys_.erase(*entry.key);
    }
}

// The kind must match too, so a body id given to cancel fails like an unknown one. The pointer is
// good only while the mutex is held and the entry stays in the table.
Result<Fetches::Entry*> Fetches::find_locked(Rid rid, Kind kind) {
    const auto found = entries_.find(rid);
    if (found == entries_.end() || found->second.kind != kind) {
        return fail(fmt::format("resource id {} is invalid", rid));
    }
    return &found->second;
}

void Fetches::send(Rid rid, SendCallback done, std::optional<std::size_t> whole_body_limit) {
    std::unique_lock lock(mutex_);
    auto entry = find_locked(rid, Kind::request);
    // A second send gets an error of its own and leaves the first one running.
    if (entry && (*entry)->sending) {
        entry = fail(fmt::format("request {} is already being sent", rid));
    }
    if (!entry) {
        lock.unlock();
        done(fail(entry.error()));
        return;
    }
    (*entry)->sending = true;
    // This shared copy keeps the exchange alive after the unlock, even if a cancel removes the
    // entry meanwhile.
    auto exchange = (*entry)->exchange;
    std::string url = (*entry)->url;
    // The head callback may run on this thread and locks the same mutex, so holding it here could
    // deadlock.
    lock.unlock();
    exchange->on_head([this, rid, url, whole_body_limit,
                       done = std::move(done)](Result<http::ResponseHead> head) mutable {
        head_arrived(rid, url, std::move(head), whole_body_limit, std::move(done));
    });
}

void Fetches::head_arrived(Rid rid, const std::string& url, Result<http::ResponseHead> head,
                           std::optional<std::size_t> whole_body_limit, SendCallback done) {
    std::unique_lock lock(mutex_);
    // Taking the entry out ends the request id and its key whatever the outcome. An empty node
    // means a cancel got here first.
    auto request = entries_.extract(rid);
    if (!request.empty()) {
        forget_key_locked(request.mapped());
    }
    if (!head) {
        lock.unlock();
        done(fail(fmt::format("error sending request for url ({}): {}", url, head.error())));
        return;
    }
    if (request.empty()) {
        // Cancelled just as the head arrived.
        lock.unlock();
        done(
            fail(fmt::format("error sending request for url ({}): {}", url, http::kCancelledText)));
        return;
    }
    auto& exchange = request.mapped().exchange;
    if (auto whole = whole_body_limit ? exchange->take_whole_body(*whole_body_limit)
                                      : std::nullopt) {
        lock.unlock();
        done(FetchResponse{std::move(*head), 0, std::move(whole)});
        return;
    }
    // The body gets a fresh id: request 1 may continue as body 2. It is stored before the callback
    // runs, so the callback can read from it at once.
    const Rid body = next_rid_++;
    entries_.emplace(body, Entry{Kind::body, std::move(exchange), url, false, std::nullopt});
    lock.unlock();
    done(FetchResponse{std::move(*head), body, std::nullopt});
}

void Fetches::read_body(Rid rid, ReadCallback done) {
    std::unique_lock lock(mutex_);
    auto entry = find_locked(rid, Kind::body);
    if (!entry) {
        lock.unlock();
        done(fail(entry.error()));
        return;
    }
    auto exchange = (*entry)->exchange;
    lock.unlock();
    exchange->read([this, rid, done = std::move(done)](Result<http::BodyChunk> chunk) mutable {
        // The entry stays after a failure, so the id remains valid until cancel_body releases it.
        if (!chunk) {
            done(fail(fmt::format("error reading response body: {}", chunk.error())));
            return;
        }
        // The id is gone before the callback sees the end. Erasing is harmless if a cancel already
        // removed it.
        if (chunk->end) {
            std::lock_guard lock(mutex_);
            entries_.erase(rid);
        }
        done(std::move(chunk));
    });
}

Status Fetches::cancel(Rid rid) {
    return cancel_entry(rid, Kind::request);
}

Status Fetches::cancel_body(Rid rid) {
    return cancel_entry(rid, Kind::body);
}

Status Fetches::cancel_entry(Rid rid, Kind kind) {
    std::unique_lock lock(mutex_);
    TARN_TRY(entry, find_locked(rid, kind));
    // Moved out first, because erasing the entry could otherwise drop the last reference before
    // cancel is called.
    auto exchange = std::move(entry->exchange);
    forget_key_locked(*entry);
    entries_.erase(rid);
    // Cancelling may run a waiting callback on this thread, which takes the mutex; head_arrived
    // then finds no entry and reports a failure.
    lock.unlock();
    exchange->cancel();
    return {};
}

// Counts requests and bodies together, including failed bodies not yet cancelled.
std::size_t Fetches::open_count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

} // namespace tarn::platform::extensions
