#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http_server.hpp"
#include "model_stream_script.hpp"

namespace tarn::testing {

using ModelProviderRequest = HttpRequestSeen;

// When a request arrived, and when the first event and the end of its streamed answer went out.
struct ModelRequestTiming {
    using Moment = std::optional<std::chrono::steady_clock::time_point>;
    std::chrono::steady_clock::time_point received_at;
    Moment first_event_at;
    Moment ended_at;
};

// A model provider on 127.0.0.1 (ephemeral port) that answers every request by the model named
// in its body, from a table of scripted replies. It speaks the three stream formats at once:
//   POST /v1/messages          Anthropic server-sent events
//   POST /v1/chat/completions  OpenAI-compatible server-sent events
//   POST /api/chat             Ollama lines (or one object when the body has "stream": false)
//   GET  /v1/models            {"data": [{"id"}]}      GET /api/tags  {"models": [{"name"}]}
// The paths are matched by their end, so any base path works (/v2/chat/completions,
// /api/v1/chat/completions).
// Unknown models get 404. Each connection carries one request, served on its own thread;
// stalled streams stay open until the client or the server closes them.
class FakeModelProvider {
public:
    // Starts with default_replies(), listening on the given IPv4 loopback address. The interface
    // treats 127.0.0.1 as a possible local model runtime; any other address as a remote service.
    explicit FakeModelProvider(std::string host = "127.0.0.1");
    FakeModelProvider(const FakeModelProvider&) = delete;
    FakeModelProvider& operator=(const FakeModelProvider&) = delete;

    // The scripted models, by name:
    //   fake-text          "Hello", ", ", "world", "!" with usage 12 in / 4 out
    //   fake-reasoning     reasoning "Thinking", " hard", then "Done."
    //   fake-tool          "Let me look." and a read_file call with arguments in three pieces
    //   fake-stream-error  "Partial" then an error inside the stream
    //   fake-error-401 / fake-error-429 / fake-error-500   JSON error bodies with that status
    //   fake-not-json      status 502 with an HTML body
    //   fake-broken-events a 200 stream whose events are not JSON, then one good text event
    //   fake-slow          text pieces 150 ms apart
    //   fake-split         the fake-text events cut into 3-byte HTTP chunks
    //   fake-stall         the first event of the stream, then nothing ever again
    //   fake-dropped       the first two events, then the connection drops mid-body
    static std::map<std::string, ScriptedReply, std::less<>> default_replies();

    // Adds or replaces the reply to a model (and its entry in the model list).
    void set_reply(std::string model, ScriptedReply reply);
    // The model's n-th chat request gets the n-th reply; the last one answers every later request.
    void set_replies(std::string model, std::vector<ScriptedReply> replies);
    // Replaces the list the model endpoints answer (default: the table's names, sorted).
    void set_model_list(std::vector<std::string> models);
    // From now on, requests without this key ("Authorization: Bearer" or "x-api-key") get 401.
    void require_api_key(std::string key);

    int port() const { return server_.port(); }
    // "http://{host}:{port}"
    std::string base_url() const;
    std::vector<ModelProviderRequest> requests() const;
    // One entry per request, in the same order.
    std::vector<ModelRequestTiming> timings() const;

    // Called on the server's threads.
    bool accepts(const ModelProviderRequest& request) const;
    std::pair<bool, ScriptedReply> reply_for(std::string_view model);
    std::vector<std::string> model_list() const;
    // Answers the request's index for mark.
    std::size_t record(ModelProviderRequest request);
    void mark(std::size_t request_index, ModelRequestTiming::Moment ModelRequestTiming::*moment);

private:
    void serve(const ModelProviderRequest& request, HttpReply& out);

    mutable std::mutex mutex_;
    std::map<std::string, ScriptedReply, std::less<>> replies_;
    std::map<std::string, std::vector<ScriptedReply>, std::less<>> sequences_;
    std::map<std::string, std::size_t, std::less<>> sequence_positions_;
    std::vector<std::string> model_list_;
    bool model_list_set_ = false;
    std::optional<std::string> api_key_;
    std::vector<ModelProviderRequest> requests_;
    std::vector<ModelRequestTiming> timings_;
    // Last, so that it stops, and its routes return, before the state they use goes.
    LoopbackHttpServer server_;
};

} // namespace tarn::testing
