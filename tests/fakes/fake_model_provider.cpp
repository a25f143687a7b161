/*
 * Plays OpenAI, Anthropic and Ollama style model endpoints with scripted replies. serve() records
 * a request, answer_for() turns it into an Answer by key, method and path, and the answer goes out
 * whole or through send_stream(). Scripts, the request log and timings are shared between the test
 * and the handlers under mutex_; replies are copied out, so no lock is held while a stream is
 * sent. The index record() returns ties the stream's callbacks to the timing of their request.
 */
#include "fake_model_provider.hpp"

#include <algorithm>
#include <functional>
#include <thread>

#include <boost/algorithm/string/predicate.hpp>
#include <fmt/format.h>

#include "platform/json/json.hpp"

namespace tarn::testing {

namespace {

HttpHeaders answer_headers(std::string_view content_type) {
    return {{"Content-Type", std::string(content_type)}, {"Cache-Control", "no-cache"}};
}

std::string error_json(std::string_view message, std::string_view type) {
    return to_json_text(Json{{"error", {{"message", message}, {"type", type}}}});
}

// Sends the events as a chunked body, applying the script's stall, break and delay. Both counts
// are of events already sent: a stall after 1 sends event 0 and holds before event 1. If both
// counts are equal, the stall wins, as it is tested first. A failed write ends the stream without
// on_end.
void send_stream(HttpReply& out, std::string_view content_type,
                 const std::vector<std::string>& events, const ScriptedReply& reply,
                 const std::function<void()>& on_first_event, const std::function<void()>& on_end) {
    if (!out.begin_chunked(200, answer_headers(content_type))) {
        return;
    }
    for (std::size_t index = 0; index < events.size(); ++index) {
        if (reply.stall_after_events && index == *reply.stall_after_events) {
            out.hold_until_closed();
            return;
        }
        if (reply.disconnect_after_events && index == *reply.disconnect_after_events) {
            return; // the connection closes short of the last chunk
        }
        if (index > 0 && reply.event_delay.count() > 0) {
            std::this_thread::sleep_for(reply.event_delay);
        }
        const std::string_view event = events[index];
        // With a limit of 3, an event of 8 bytes goes out as chunks of 3, 3 and 2. The cut is made
        // by bytes, so it may fall inside a UTF-8 character.
        const std::size_t step = reply.max_chunk_bytes == 0 ? event.size() : reply.max_chunk_bytes;
        for (std::size_t offset = 0; offset < event.size(); offset += step) {
            if (!out.send_chunk(event.substr(offset, step))) {
                return;
            }
        }
        if (index == 0) {
            on_first_event();
        }
    }
    // A stall count at or past the end is not met inside the loop. The client then has all the
    // events but waits for the last chunk.
    if (reply.stall_after_events && *reply.stall_after_events >= events.size()) {
        out.hold_until_closed();
        return;
    }
    // Reached by complete streams alone, so ended_at stays empty for stalled and broken ones.
    if (out.end_chunked()) {
        on_end();
    }
}

std::string path_of(std::string_view target) {
    return std::string(target.substr(0, target.find('?')));
}

// What to send back: a whole answer, or a stream of events.
struct Answer {
    int status = 200;
    std::string content_type;
    std::string body;
    std::vector<std::string> events;
    ScriptedReply reply;
    bool streamed = false;
};

Answer whole(int status, std::string_view content_type, std::string_view body) {
    return {.status = status,
            .content_type = std::string(content_type),
            .body = std::string(body),
            .events = {},
            .reply = {},
            .streamed = false};
}

Answer chat_answer(FakeModelProvider& provider, ModelStreamFormat format, const std::string& body) {
    // With exceptions turned off, malformed JSON yields a discarded value, which is not an object,
    // so it gets the same 400 as a body without a model.
    const Json request = Json::parse(body, nullptr, false);
    if (!request.is_object() || !request.contains("model") || !request["model"].is_string()) {
        return whole(400, "application/json",
                     error_json("The request body must be a JSON object with a model",
                                "invalid_request_error"));
    }
    const auto model = request["model"].get<std::string>();
    // Asking for the reply uses up one entry of a scripted sequence, so it comes after the checks
    // above: requests with a wrong key or no model leave the sequence where it was.
    auto [known, reply] = provider.reply_for(model);
    if (!known) {
        return whole(404, "application/json",
                     error_json(fmt::format("model '{}' not found", model), "not_found_error"));
    }
    if (reply.status != 200) {
        return whole(reply.status, reply.error_content_type, reply.error_body);
    }
    if (format == ModelStreamFormat::OpenAiSse && reply.reject_stream_options &&
        request.contains("stream_options")) {
        return whole(400, "application/json",
                     error_json("Unrecognized request argument supplied: stream_options",
                                "invalid_request_error"));
    }
    // Ollama streams unless told otherwise, so an absent "stream" counts as true and an explicit
    // false gets the single answer.
    if (format == ModelStreamFormat::OllamaNdjson && request.value("stream", true) == false) {
        return whole(200, "application/json", render_ollama_single_answer(model, reply));
    }
    const bool include_usage = request.contains("stream_options") &&
                               request["stream_options"].is_object() &&
                               request["stream_options"].value("include_usage", false);
    // Initializers run in order, so the events are rendered before the reply is moved from. Moving
    // .reply ahead of .events would render an emptied reply. The reply travels along because
    // send_stream() reads its stall, delay and chunk settings.
    return {.status = 200,
            .content_type = format == ModelStreamFormat::OllamaNdjson ? "application/x-ndjson"
                                                                      : "text/event-stream",
            .body = {},
            .events = render_stream_events(format, model, reply, include_usage),
            .reply = std::move(reply),
            .streamed = true};
}

std::string model_list_body(const std::vector<std::string>& models, bool ollama) {
    Json entries = Json::array();
    for (const auto& model : models) {
        if (ollama) {
            entries.push_back({{"name", model}, {"model", model}});
        } else {
            // Both "object" and "type" are given, so one listing serves OpenAI and Anthropic style
            // clients.
            entries.push_back({{"id", model}, {"object", "model"}, {"type", "model"}});
        }
    }
    return to_json_text(ollama ? Json{{"models", entries}}
                               : Json{{"object", "list"}, {"data", entries}});
}

Answer answer_for(FakeModelProvider& provider, const ModelProviderRequest& request) {
    // The key is tested before the path, so a wrong key gets 401 even for an address that does not
    // exist.
    if (!provider.accepts(request)) {
        return whole(401, "application/json",
                     error_json("Incorrect API key provided", "invalid_request_error"));
    }
    const std::string path = path_of(request.target);
    const bool post = request.method == "POST";
    const bool get = request.method == "GET";
    // Endpoints are matched by their ending, so a client may put a prefix such as "/v1" before
    // them.
    if (post && path.ends_with("/chat/completions")) {
        return chat_answer(provider, ModelStreamFormat::OpenAiSse, request.body);
    }
    if (post && path.ends_with("/api/chat")) {
        return chat_answer(provider, ModelStreamFormat::OllamaNdjson, request.body);
    }
    if (post && path.ends_with("/messages")) {
        return chat_answer(provider, ModelStreamFormat::AnthropicSse, request.body);
    }
    if (get && path.ends_with("/api/tags")) {
        return whole(200, "application/json", model_list_body(provider.model_list(), true));
    }
    if (get && path.ends_with("/models")) {
        return whole(200, "application/json", model_list_body(provider.model_list(), false));
    }
    return whole(404, "application/json", error_json("no such endpoint", "not_found_error"));
}

ScriptedReply text_reply(std::vector<std::string> pieces) {
    ScriptedReply reply;
    reply.text_deltas = std::move(pieces);
    reply.usage = ScriptedUsage{.input_tokens = 12, .output_tokens = 4};
    return reply;
}

ScriptedReply error_reply(int status, std::string message, std::string type) {
    ScriptedReply reply;
    reply.status = status;
    reply.error_body = error_json(message, type);
    return reply;
}

} // namespace

std::map<std::string, ScriptedReply, std::less<>> FakeModelProvider::default_replies() {
    std::map<std::string, ScriptedReply, std::less<>> replies;
    replies["fake-text"] = text_reply({"Hello", ", ", "world", "!"});

    ScriptedReply reasoning = text_reply({"Done."});
    reasoning.reasoning_deltas = {"Thinking", " hard"};
    replies["fake-reasoning"] = reasoning;

    ScriptedReply tool = text_reply({"Let me look."});
    // Joined, the argument pieces read {"path":"README.md"}; no piece is valid JSON by itself, so
    // a client has to collect them before parsing.
    tool.tool_calls = {{.id = "call_fake_1",
                        .name = "read_file",
                        .argument_pieces = {"{\"path\":", "\"README", ".md\"}"}}};
    replies["fake-tool"] = tool;

    ScriptedReply stream_error = text_reply({"Partial"});
    stream_error.stream_error = "Overloaded";
    replies["fake-stream-error"] = stream_error;

    replies["fake-error-401"] = error_reply(401, "Invalid API key", "authentication_error");
    replies["fake-error-429"] = error_reply(429, "Rate limit exceeded", "rate_limit_error");
    replies["fake-error-500"] = error_reply(500, "Internal server error", "api_error");

    ScriptedReply not_json;
    not_json.status = 502;
    not_json.error_content_type = "text/html";
    not_json.error_body = "<html><body>Bad gateway</body></html>";
    replies["fake-not-json"] = not_json;

    ScriptedReply broken = text_reply({"Still here"});
    broken.non_json_events = {"{not json", "<<<"};
    replies["fake-broken-events"] = broken;

    ScriptedReply slow = text_reply({"Slow", " and", " steady"});
    slow.event_delay = std::chrono::milliseconds(150);
    replies["fake-slow"] = slow;

    ScriptedReply split = text_reply({"Grüße", " aus ", "Köln 🙂"});
    // The last piece holds a character of four UTF-8 bytes, more than one chunk of 3 can carry.
    split.max_chunk_bytes = 3;
    replies["fake-split"] = split;

    ScriptedReply stall = text_reply({"Wait", "ing"});
    stall.stall_after_events = 1;
    replies["fake-stall"] = stall;

    ScriptedReply dropped = text_reply({"| a | b |\n", "| 1 | 2 |\n"});
    dropped.disconnect_after_events = 2;
    replies["fake-dropped"] = dropped;
    return replies;
}

FakeModelProvider::FakeModelProvider(std::string host)
    : replies_(default_replies()), server_(std::move(host)) {
    server_.fallback(
        [this](const ModelProviderRequest& request, HttpReply& reply) { serve(request, reply); });
}

void FakeModelProvider::serve(const ModelProviderRequest& request, HttpReply& out) {
    // Recorded before the answer is chosen, so refused requests show up in requests() and
    // timings() too.
    const std::size_t index = record(request);
    const Answer answer = answer_for(*this, request);
    if (!answer.streamed) {
        out.send(answer.status, answer.body, answer_headers(answer.content_type));
        return;
    }
    send_stream(
        out, answer.content_type, answer.events, answer.reply,
        [this, index] { mark(index, &ModelRequestTiming::first_event_at); },
        [this, index] { mark(index, &ModelRequestTiming::ended_at); });
}

void FakeModelProvider::set_reply(std::string model, ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    replies_[std::move(model)] = std::move(reply);
}

void FakeModelProvider::set_replies(std::string model, std::vector<ScriptedReply> replies) {
    std::lock_guard lock(mutex_);
    // The position is dropped so that the new list starts at its first reply, and this is done
    // before the name is moved away on the next line. A list that is not empty takes precedence
    // over set_reply() for the model; an empty one lets the single reply apply again.
    sequence_positions_.erase(model);
    sequences_[std::move(model)] = std::move(replies);
}

void FakeModelProvider::set_model_list(std::vector<std::string> models) {
    std::lock_guard lock(mutex_);
    model_list_ = std::move(models);
    model_list_set_ = true;
}

void FakeModelProvider::require_api_key(std::string key) {
    std::lock_guard lock(mutex_);
    api_key_ = std::move(key);
}

bool FakeModelProvider::accepts(const ModelProviderRequest& request) const {
    std::lock_guard lock(mutex_);
    if (!api_key_) {
        return true;
    }
    // Header names are compared without case, the key exactly. Either header will do, whichever
    // endpoint is called.
    return std::ranges::any_of(request.headers, [&](const auto& header) {
        const auto& [name, value] = header;
        return (boost::iequals(name, "authorization") && value == "Bearer " + *api_key_) ||
               (boost::iequals(name, "x-api-key") && value == *api_key_);
    });
}

std::string FakeModelProvider::base_url() const {
    return server_.url("");
}

std::vector<ModelProviderRequest> FakeModelProvider::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::pair<bool, ScriptedReply> FakeModelProvider::reply_for(std::string_view model) {
    std::lock_guard lock(mutex_);
    if (const auto sequence = sequences_.find(model);
        sequence != sequences_.end() && !sequence->second.empty()) {
        std::size_t& position = sequence_positions_[sequence->first];
        // The last reply repeats once the list is used up: with three replies, five calls get 0,
        // 1, 2, 2 and 2. The subtraction cannot wrap, as an empty list was ruled out above.
        const std::size_t index = std::min(position, sequence->second.size() - 1);
        ++position;
        return {true, sequence->second[index]};
    }
    const auto found = replies_.find(model);
    if (found == replies_.end()) {
        return {false, {}};
    }
    return {true, found->second};
}

std::vector<std::string> FakeModelProvider::model_list() const {
    std::lock_guard lock(mutex_);
    // A separate flag, not the list's emptiness, decides, so a test can have the provider list no
    // models at all.
    if (model_list_set_) {
        return model_list_;
    }
    std::vector<std::string> names;
    for (const auto& [name, reply] : replies_) {
        names.push_back(name);
    }
    for (const auto& [name, replies] : sequences_) {
        // A model with both a single reply and a sequence is listed once.
        if (!replies_.contains(name)) {
            names.push_back(name);
        }
    }
    // Names from the two maps were appended one after the other, so the whole needs sorting again.
    std::ranges::sort(names);
    return names;
}

std::size_t FakeModelProvider::record(ModelProviderRequest request) {
    // Taken before the lock, so waiting for the mutex does not add to the measured time; mark()
    // does the same.
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    // Both vectors grow under the same lock, which keeps one index valid for a request and its
    // timing.
    requests_.push_back(std::move(request));
    timings_.push_back(
        {.received_at = now, .first_event_at = std::nullopt, .ended_at = std::nullopt});
    return requests_.size() - 1;
}

void FakeModelProvider::mark(std::size_t request_index,
                             ModelRequestTiming::Moment ModelRequestTiming::*moment) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    if (request_index < timings_.size()) {
        // The pointer to member names the moment to set, which lets one method serve both stream
        // callbacks.
        timings_[request_index].*moment = now;
    }
}

std::vector<ModelRequestTiming> FakeModelProvider::timings() const {
    std::lock_guard lock(mutex_);
    return timings_;
}

} // namespace tarn::testing
