/*
 * Answers Telegram Bot API calls of the form /bot{token}/{method} from state that tests set up.
 * serve() records each well-formed call, applies a requested hold and then a queued fault, checks
 * the token, and dispatches by method. Updates wait in a queue that getUpdates reads by long
 * polling, and sendMessage fills the list of delivered texts. mutex_ guards the shared state, and
 * changed_ wakes waiters on new updates, on recorded calls and on shutdown.
 */
#include "fake_telegram.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "telegram_markdown.hpp"

namespace tarn::testing {

namespace {

// Updates beyond this stay queued. With 150 waiting, one answer carries 100; the other 50 follow
// once the client's offset has confirmed those.
constexpr std::size_t kMaxUpdatesPerAnswer = 100;

Json ok(Json result) {
    Json answer = Json::object();
    answer["ok"] = true;
    answer["result"] = std::move(result);
    return answer;
}

// The failure envelope. Callers pass the same number as the HTTP status, so both agree.
Json refused(int code, std::string description) {
    Json answer = Json::object();
    answer["ok"] = false;
    answer["error_code"] = code;
    answer["description"] = std::move(description);
    return answer;
}

void send_json(HttpReply& reply, int status, const Json& body) {
    reply.send(status, body.dump(), {{"Content-Type", "application/json"}});
}

// Takes retry_after as an argument so that it runs without the lock. ServerError answers in HTML,
// which tests a client that expects JSON in every answer.
void send_fault(HttpReply& reply, TelegramFault fault, int retry_after) {
    switch (fault) {
    case TelegramFault::TooManyRequests: {
        Json answer = refused(429, fmt::format("Too Many Requests: retry after {}", retry_after));
        answer["parameters"] = {{"retry_after", retry_after}};
        send_json(reply, 429, answer);
        return;
    }
    case TelegramFault::Unauthorized:
        send_json(reply, 401, refused(401, "Unauthorized"));
        return;
    case TelegramFault::BadRequest:
        send_json(reply, 400, refused(400, FakeTelegramBotApi::kBadRequestDescription));
        return;
    case TelegramFault::Blocked:
        send_json(reply, 403, refused(403, FakeTelegramBotApi::kBlockedDescription));
        return;
    case TelegramFault::ServerError:
        reply.send(502, "<html><body>502 Bad Gateway</body></html>",
                   {{"Content-Type", "text/html"}});
        return;
    case TelegramFault::DroppedConnection:
        // The head announces 200 body bytes but 26 follow, so the client sees a success status
        // with a body cut off inside the JSON.
        reply.send_raw(
            http_response_head(200, {{"Content-Type", "application/json"}}, "Content-Length: 200") +
            R"({"ok":true,"result":[{"upd)");
        return;
    }
}

// The value of `name` in "a=1&b=2", if it is a whole number.
std::optional<std::int64_t> query_number(std::string_view query, std::string_view name) {
    // Looking for "offset" in "timeout=30&offset=7", the first round skips "timeout=30" and the
    // second returns 7. The first pair with the name decides, even if its value is bad.
    while (!query.empty()) {
        const auto end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        // The "=" right after the name keeps "offset" from matching "offset2=5"; the size test
        // comes first so that the index stays inside the pair.
        if (pair.starts_with(name) && pair.size() > name.size() && pair[name.size()] == '=') {
            const std::string_view digits = pair.substr(name.size() + 1);
            std::int64_t value = 0;
            const auto [at, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), value);
            // The number must fill the whole value: "12x", an empty value and one too large for 64
            // bits give nullopt, while "-1" is accepted.
            if (error == std::errc() && at == digits.data() + digits.size()) {
                return value;
            }
            return std::nullopt;
        }
        query = end == std::string_view::npos ? std::string_view{} : query.substr(end + 1);
    }
    return std::nullopt;
}

} // namespace

FakeTelegramBotApi::FakeTelegramBotApi(std::string token) : token_(std::move(token)) {
    server_.fallback(
        [this](const HttpRequestSeen& request, HttpReply& reply) { serve(request, reply); });
}

// Wakes handlers waiting in hold_answer() and serve_updates(), which would otherwise sit out their
// full hold. The flag is set under the lock so that a handler about to wait cannot miss it.
FakeTelegramBotApi::~FakeTelegramBotApi() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
}

std::string FakeTelegramBotApi::base_url() const {
    return server_.url("");
}

void FakeTelegramBotApi::set_bot(std::string first_name, std::optional<std::string> username) {
    std::lock_guard lock(mutex_);
    first_name_ = std::move(first_name);
    username_ = std::move(username);
}

// Read when a fault is taken, so it also applies to faults queued earlier.
void FakeTelegramBotApi::set_retry_after(int seconds) {
    std::lock_guard lock(mutex_);
    retry_after_ = seconds;
}

void FakeTelegramBotApi::set_poll_hold_limit(std::chrono::milliseconds limit) {
    std::lock_guard lock(mutex_);
    hold_limit_ = limit;
}

std::int64_t FakeTelegramBotApi::push_update(Json update) {
    std::int64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        // The id is assigned and the update queued under one lock, so ids from here rise in queue
        // order even with several pushing threads. An update_id already in the update is
        // overwritten.
        id = next_update_id_++;
        update["update_id"] = id;
        updates_.push_back(std::move(update));
    }
    changed_.notify_all();
    return id;
}

// Queues the update as given and leaves next_update_id_ alone, so tests can produce repeated or
// out-of-order ids.
void FakeTelegramBotApi::push_raw_update(Json update) {
    {
        std::lock_guard lock(mutex_);
        updates_.push_back(std::move(update));
    }
    changed_.notify_all();
}

// Returns the update's id, not the message's. The lock for the message id is released before
// push_update() takes the same mutex.
std::int64_t FakeTelegramBotApi::push_message(std::int64_t chat_id,
                                              const std::optional<TelegramSender>& sender,
                                              std::string text) {
    Json message = Json::object();
    {
        std::lock_guard lock(mutex_);
        message["message_id"] = next_message_id_++;
    }
    message["date"] = 1767225600;
    // Telegram gives groups negative chat ids, so the sign picks the type.
    message["chat"] = {{"id", chat_id}, {"type", chat_id < 0 ? "supergroup" : "private"}};
    if (sender) {
        Json from = {
            {"id", sender->id}, {"is_bot", sender->is_bot}, {"first_name", sender->first_name}};
        if (sender->username) {
            from["username"] = *sender->username;
        }
        message["from"] = std::move(from);
    }
    message["text"] = std::move(text);
    Json update = Json::object();
    update["message"] = std::move(message);
    return push_update(std::move(update));
}

// With served 1 and count 2 the queue becomes none, fault, fault: the first call is served, the
// next two fail, and later ones are served again. Further calls append to the same queue. Neither
// number may be negative, as both are cast to size_t.
void FakeTelegramBotApi::fail_next(std::string method, TelegramFault fault, int count, int served) {
    std::lock_guard lock(mutex_);
    auto& queued = faults_[std::move(method)];
    queued.insert(queued.end(), static_cast<std::size_t>(served), std::nullopt);
    queued.insert(queued.end(), static_cast<std::size_t>(count), fault);
}

// Keeps one hold per method; setting another before it is used replaces it.
void FakeTelegramBotApi::hold_next_answer(std::string method, std::chrono::milliseconds hold) {
    std::lock_guard lock(mutex_);
    answer_holds_[std::move(method)] = hold;
}

void FakeTelegramBotApi::hold_answer(const std::string& method) {
    std::unique_lock lock(mutex_);
    const auto found = answer_holds_.find(method);
    if (found == answer_holds_.end()) {
        return;
    }
    const auto hold = found->second;
    // Removed before the wait, so a second call of the method arriving meanwhile is not held too.
    // The duration was copied first because erasing invalidates the iterator.
    answer_holds_.erase(found);
    // Other events also notify changed_, but the predicate accepts shutdown alone, so they do not
    // shorten the hold.
    changed_.wait_for(lock, hold, [&] { return closing_; });
}

// An empty method name selects all calls.
std::vector<TelegramCall> FakeTelegramBotApi::calls(std::string_view method) const {
    std::lock_guard lock(mutex_);
    std::vector<TelegramCall> picked;
    for (const auto& call : calls_) {
        if (method.empty() || call.method == method) {
            picked.push_back(call);
        }
    }
    return picked;
}

// Relies on record() notifying after each call. A call counts once recorded, possibly before its
// answer is sent. Here the name is compared exactly; an empty one does not stand for all.
bool FakeTelegramBotApi::wait_for_calls(std::string_view method, std::size_t count,
                                        std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        return static_cast<std::size_t>(
                   std::count_if(calls_.begin(), calls_.end(),
                                 [&](const auto& call) { return call.method == method; })) >= count;
    });
}

// Includes messages that were then refused or failed by a fault; delivered_texts() has those that
// serve_send() accepted.
std::vector<std::string> FakeTelegramBotApi::sent_texts() const {
    std::vector<std::string> texts;
    for (const auto& call : calls("sendMessage")) {
        texts.push_back(call.body.value("text", ""));
    }
    return texts;
}

std::vector<std::string> FakeTelegramBotApi::delivered_texts() const {
    std::lock_guard lock(mutex_);
    return delivered_;
}

std::size_t FakeTelegramBotApi::held_polls() const {
    std::lock_guard lock(mutex_);
    return held_polls_;
}

void FakeTelegramBotApi::record(TelegramCall call) {
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    changed_.notify_all();
}

// Uses up one queue entry per call. Nullopt means either that nothing is queued or that this entry
// was a placeholder for a call to be served.
std::optional<std::pair<TelegramFault, int>>
FakeTelegramBotApi::take_fault(const std::string& method) {
    std::lock_guard lock(mutex_);
    auto found = faults_.find(method);
    if (found == faults_.end() || found->second.empty()) {
        return std::nullopt;
    }
    const std::optional<TelegramFault> fault = found->second.front();
    found->second.pop_front();
    if (!fault) {
        return std::nullopt;
    }
    return std::pair{*fault, retry_after_};
}

void FakeTelegramBotApi::serve(const HttpRequestSeen& request, HttpReply& reply) {
    std::string_view target = request.target;
    if (!target.starts_with("/bot")) {
        send_json(reply, 404, refused(404, "Not Found"));
        return;
    }
    // Drops "/bot", so "/botT/getMe?a=1" splits into token "T", method "getMe" and query "a=1".
    target.remove_prefix(4);
    const auto slash = target.find('/');
    if (slash == std::string_view::npos) {
        send_json(reply, 404, refused(404, "Not Found"));
        return;
    }
    TelegramCall call;
    call.token = std::string(target.substr(0, slash));
    std::string_view rest = target.substr(slash + 1);
    const auto question = rest.find('?');
    call.method = std::string(rest.substr(0, question));
    call.query = question == std::string_view::npos ? "" : std::string(rest.substr(question + 1));
    // An empty body becomes null and a malformed one a discarded value, so neither throws here and
    // the call is still recorded.
    call.body = request.body.empty() ? Json(nullptr) : Json::parse(request.body, nullptr, false);
    call.received = std::chrono::steady_clock::now();
    // Recording comes before the hold and the fault, so tests can see a call while its answer is
    // held or after it failed. Calls with a wrong token are recorded too, and use up faults.
    record(call);
    hold_answer(call.method);
    if (auto fault = take_fault(call.method)) {
        send_fault(reply, fault->first, fault->second);
        return;
    }
    if (call.token != token_) {
        send_json(reply, 401, refused(401, "Unauthorized"));
        return;
    }
    if (call.method == "getMe") {
        std::lock_guard lock(mutex_);
        Json bot = {{"id", 4242}, {"is_bot", true}, {"first_name", first_name_}};
        if (username_) {
            bot["username"] = *username_;
        }
        send_json(reply, 200, ok(std::move(bot)));
    } else if (call.method == "getUpdates") {
        serve_updates(call, reply);
    } else if (call.method == "sendMessage") {
        serve_send(call, reply);
    } else if (call.method == "sendChatAction") {
        send_json(reply, 200, ok(true));
    } else {
        send_json(reply, 404, refused(404, "Not Found: method not found"));
    }
}

void FakeTelegramBotApi::serve_send(const TelegramCall& call, HttpReply& reply) {
    std::string text = call.body.value("text", "");
    // Entities are checked for this exact mode; texts in other modes are accepted unchecked.
    if (call.body.value("parse_mode", "") == "Markdown") {
        if (auto error = markdown_entity_error(text)) {
            send_json(reply, 400, refused(400, "Bad Request: can't parse entities: " + *error));
            return;
        }
    }
    {
        std::lock_guard lock(mutex_);
        // Stored as sent, markup included, and before the text is moved into the answer.
        delivered_.push_back(text);
    }
    Json sent = {{"message_id", 1},
                 {"chat", {{"id", call.body.value("chat_id", Json())}}},
                 {"text", std::move(text)}};
    send_json(reply, 200, ok(std::move(sent)));
}

void FakeTelegramBotApi::serve_updates(const TelegramCall& call, HttpReply& reply) {
    const auto offset = query_number(call.query, "offset");
    const auto timeout = std::chrono::seconds(query_number(call.query, "timeout").value_or(0));
    std::unique_lock lock(mutex_);
    if (offset) {
        // An offset confirms the updates below it: with ids 5, 6, 7 and offset 7, only 7 stays.
        // Answering removes nothing, so a poll without a higher offset gets the same updates
        // again.
        std::erase_if(updates_, [&](const Json& update) { return update["update_id"] < *offset; });
    }
    std::chrono::milliseconds hold = timeout;
    if (hold_limit_) {
        // A client asking for 30 seconds under a limit of 50 ms is held for 50 ms at most.
        hold = std::min(hold, *hold_limit_);
    }
    ++held_polls_;
    changed_.notify_all();
    // The wait releases the mutex, which lets push_update() in. It returns at once if updates are
    // queued or the hold is zero; on timeout or shutdown with an empty queue the answer is an
    // empty array.
    changed_.wait_for(lock, hold, [&] { return closing_ || !updates_.empty(); });
    --held_polls_;
    Json result = Json::array();
    for (const auto& update : updates_) {
        if (result.size() == kMaxUpdatesPerAnswer) {
            break;
        }
        result.push_back(update);
    }
    lock.unlock();
    changed_.notify_all();
    send_json(reply, 200, ok(std::move(result)));
}

} // namespace tarn::testing
