#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tarn::testing {

// The three wire formats a model provider streams in.
enum class ModelStreamFormat {
    AnthropicSse, // Messages API server-sent events
    OpenAiSse,    // chat completions server-sent events
    OllamaNdjson, // one JSON object per line
};

struct ScriptedToolCall {
    std::string id;
    std::string name;
    // The call's JSON arguments as the stream hands them out, piece by piece.
    std::vector<std::string> argument_pieces;
};

struct ScriptedUsage {
    long input_tokens = 0;
    long output_tokens = 0;
    long cache_read_input_tokens = 0;     // Anthropic only
    long cache_creation_input_tokens = 0; // Anthropic only
};

// What the fake answers to one model. A status other than 200 answers `error_body` whole;
// otherwise the stream carries, in order: reasoning, text, tool calls, an optional in-stream
// error, then the finish with usage.
struct ScriptedReply {
    int status = 200;
    std::string error_body;
    std::string error_content_type = "application/json";

    std::vector<std::string> reasoning_deltas;
    std::vector<std::string> text_deltas;
    std::vector<ScriptedToolCall> tool_calls;
    std::optional<std::string> stream_error;
    std::optional<ScriptedUsage> usage;
    // Empty: the format's own reason ("end_turn"/"tool_use", "stop"/"tool_calls").
    std::string finish_reason;

    // Data that is not JSON, each sent as one event of the format before the real events.
    std::vector<std::string> non_json_events;

    // Pause before each event after the first.
    std::chrono::milliseconds event_delay{0};
    // After this many events the stream sends nothing more and never ends (0: right after the
    // response head).
    std::optional<std::size_t> stall_after_events;
    // After this many events the connection is closed without ending the chunked body, as a
    // dropped connection would.
    std::optional<std::size_t> disconnect_after_events;
    // Each event is written in HTTP chunks of at most this many bytes (0: one chunk per event).
    std::size_t max_chunk_bytes = 0;
    // An OpenAI-compatible request carrying stream_options is refused with status 400.
    bool reject_stream_options = false;
};

// The events of a successful reply in the given format, each a complete piece of the body
// ("event: …\ndata: …\n\n", or one JSON line). `include_usage` tells whether an OpenAI-compatible
// request asked for the usage chunk.
std::vector<std::string> render_stream_events(ModelStreamFormat format, const std::string& model,
                                              const ScriptedReply& reply, bool include_usage);

// The single answer of a non-streaming Ollama chat request.
std::string render_ollama_single_answer(const std::string& model, const ScriptedReply& reply);

} // namespace tarn::testing
