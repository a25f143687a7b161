/*
 * Turns a scripted reply into the text a model service would send, in the Anthropic, OpenAI or
 * Ollama format. render_stream_events puts the non-JSON events first and appends what the builder
 * for the chosen format returns, one string per event. In a stream, text comes before tool calls,
 * and a scripted error takes the place of the normal finish. render_ollama_single_answer folds the
 * same script into one JSON object. No state is kept between calls.
 */
#include "model_stream_script.hpp"

#include <string_view>

#include "platform/json/json.hpp"

namespace tarn::testing {

namespace {

// An empty event name leaves out the "event:" line, as the OpenAI format needs; Anthropic events
// pass their type as the name. The blank line at the end closes the event.
std::string sse(std::string_view event, const Json& data) {
    std::string text;
    if (!event.empty()) {
        text.append("event: ").append(event).append("\n");
    }
    text.append("data: ").append(to_json_text(data)).append("\n\n");
    return text;
}

std::string joined_arguments(const ScriptedToolCall& call) {
    std::string text;
    for (const auto& piece : call.argument_pieces) {
        text += piece;
    }
    return text;
}

std::vector<std::string> anthropic_events(const std::string& model, const ScriptedReply& reply) {
    // message_start has a usage object even when the script has none; the default values fill it
    // then.
    const ScriptedUsage usage = reply.usage.value_or(ScriptedUsage{});
    std::vector<std::string> events;
    events.push_back(
        sse("message_start",
            {{"type", "message_start"},
             {"message",
              {{"id", "msg_fake"},
               {"type", "message"},
               {"role", "assistant"},
               {"model", model},
               {"content", Json::array()},
               {"stop_reason", nullptr},
               {"usage",
                {{"input_tokens", usage.input_tokens},
                 {"output_tokens", 0},
                 {"cache_read_input_tokens", usage.cache_read_input_tokens},
                 {"cache_creation_input_tokens", usage.cache_creation_input_tokens}}}}}}));

    // Counts blocks of all kinds together. With reasoning, text and one tool call the indexes are
    // 0, 1 and 2; without reasoning the text gets 0.
    int index = 0;
    // Emits one whole block: a start, one delta per piece and a stop, all with the same index. The
    // index moves on only after the stop, so blocks never overlap.
    auto block = [&](const Json& start, std::string_view delta_type, std::string_view field,
                     const std::vector<std::string>& pieces) {
        events.push_back(
            sse("content_block_start",
                {{"type", "content_block_start"}, {"index", index}, {"content_block", start}}));
        for (const auto& piece : pieces) {
            events.push_back(
                sse("content_block_delta", {{"type", "content_block_delta"},
                                            {"index", index},
                                            {"delta", {{"type", delta_type}, {field, piece}}}}));
        }
        events.push_back(
            sse("content_block_stop", {{"type", "content_block_stop"}, {"index", index}}));
        ++index;
    };
    if (!reply.reasoning_deltas.empty()) {
        block({{"type", "thinking"}, {"thinking", ""}}, "thinking_delta", "thinking",
              reply.reasoning_deltas);
    }
    if (!reply.text_deltas.empty()) {
        block({{"type", "text"}, {"text", ""}}, "text_delta", "text", reply.text_deltas);
    }
    // The arguments go out as pieces of JSON text, which the client joins, while "input" starts as
    // an empty object. A call without pieces still gets its start and stop.
    for (const auto& call : reply.tool_calls) {
        block(
            {{"type", "tool_use"}, {"id", call.id}, {"name", call.name}, {"input", Json::object()}},
            "input_json_delta", "partial_json", call.argument_pieces);
    }
    // The blocks before the error are already closed. No message_delta or message_stop follows, so
    // the stream ends on the error.
    if (reply.stream_error) {
        events.push_back(
            sse("error", {{"type", "error"},
                          {"error", {{"type", "api_error"}, {"message", *reply.stream_error}}}}));
        return events;
    }

    // A scripted reason wins; otherwise it follows from whether there are tool calls.
    std::string stop_reason = reply.finish_reason;
    if (stop_reason.empty()) {
        stop_reason = reply.tool_calls.empty() ? "end_turn" : "tool_use";
    }
    Json delta = {{"type", "message_delta"},
                  {"delta", {{"stop_reason", stop_reason}, {"stop_sequence", nullptr}}}};
    // Unlike message_start, this event has usage only when the script gives one.
    if (reply.usage) {
        delta["usage"] = {{"output_tokens", usage.output_tokens}};
    }
    events.push_back(sse("message_delta", delta));
    events.push_back(sse("message_stop", {{"type", "message_stop"}}));
    return events;
}

// Takes the whole choices array, because the usage chunk needs an empty one.
Json openai_chunk(const std::string& model, Json choices) {
    return {{"id", "chatcmpl-fake"},
            {"object", "chat.completion.chunk"},
            {"created", 0},
            {"model", model},
            {"choices", std::move(choices)}};
}

// The finish reason is null in each delta; only the closing chunk of openai_events sets it.
Json openai_delta(const std::string& model, Json delta) {
    return openai_chunk(
        model,
        Json::array({{{"index", 0}, {"delta", std::move(delta)}, {"finish_reason", nullptr}}}));
}

std::vector<std::string> openai_events(const std::string& model, const ScriptedReply& reply,
                                       bool include_usage) {
    std::vector<std::string> events;
    events.push_back(sse("", openai_delta(model, {{"role", "assistant"}, {"content", ""}})));
    for (const auto& piece : reply.reasoning_deltas) {
        events.push_back(sse("", openai_delta(model, {{"reasoning_content", piece}})));
    }
    for (const auto& piece : reply.text_deltas) {
        events.push_back(sse("", openai_delta(model, {{"content", piece}})));
    }
    // The index ties later pieces to their call. The id and name go out once with empty arguments,
    // and the pieces that follow carry only the index and their text.
    for (std::size_t index = 0; index < reply.tool_calls.size(); ++index) {
        const auto& call = reply.tool_calls[index];
        events.push_back(sse(
            "", openai_delta(
                    model,
                    {{"tool_calls",
                      Json::array({{{"index", index},
                                    {"id", call.id},
                                    {"type", "function"},
                                    {"function", {{"name", call.name}, {"arguments", ""}}}}})}})));
        for (const auto& piece : call.argument_pieces) {
            events.push_back(sse(
                "", openai_delta(
                        model,
                        {{"tool_calls", Json::array({{{"index", index},
                                                      {"function", {{"arguments", piece}}}}})}})));
        }
    }
    // The error replaces the finish chunk and the usage chunk, but the "[DONE]" mark is still
    // sent.
    if (reply.stream_error) {
        events.push_back(sse("", {{"error",
                                   {{"message", *reply.stream_error},
                                    {"type", "server_error"},
                                    {"code", "stream_failed"}}}}));
        events.push_back("data: [DONE]\n\n");
        return events;
    }

    std::string finish_reason = reply.finish_reason;
    if (finish_reason.empty()) {
        finish_reason = reply.tool_calls.empty() ? "stop" : "tool_calls";
    }
    events.push_back(
        sse("", openai_chunk(model, Json::array({{{"index", 0},
                                                  {"delta", Json::object()},
                                                  {"finish_reason", finish_reason}}}))));
    // Needs both a scripted usage and a request for it. The chunk comes after the finish chunk and
    // has no choices; 10 input and 5 output tokens give a total of 15.
    if (reply.usage && include_usage) {
        Json chunk = openai_chunk(model, Json::array());
        chunk["usage"] = {{"prompt_tokens", reply.usage->input_tokens},
                          {"completion_tokens", reply.usage->output_tokens},
                          {"total_tokens", reply.usage->input_tokens + reply.usage->output_tokens}};
        events.push_back(sse("", chunk));
    }
    events.push_back("data: [DONE]\n\n");
    return events;
}

Json ollama_line(const std::string& model, Json message, bool done) {
    return {{"model", model},
            {"created_at", "2025-01-01T00:00:00Z"},
            {"message", std::move(message)},
            {"done", done}};
}

// This format carries arguments as a JSON object and not as text, so the pieces are joined and
// parsed first. The pieces {"a": and 1} become an object with "a" set to 1.
Json ollama_tool_calls(const ScriptedReply& reply) {
    Json calls = Json::array();
    for (const auto& call : reply.tool_calls) {
        Json arguments = Json::parse(joined_arguments(call), nullptr, false);
        // Text that doesn't parse comes back as a discarded value, which isn't an object either.
        // Both that and valid JSON of another type, such as a list, become an empty object.
        if (!arguments.is_object()) {
            arguments = Json::object();
        }
        calls.push_back({{"function", {{"name", call.name}, {"arguments", arguments}}}});
    }
    return calls;
}

Json ollama_final(const std::string& model, const ScriptedReply& reply, Json message) {
    Json line = ollama_line(model, std::move(message), true);
    // Without a scripted reason this is "stop" even when there are tool calls, unlike in the other
    // two formats.
    line["done_reason"] = reply.finish_reason.empty() ? "stop" : reply.finish_reason;
    if (reply.usage) {
        line["prompt_eval_count"] = reply.usage->input_tokens;
        line["eval_count"] = reply.usage->output_tokens;
    }
    return line;
}

// Each event is one JSON object on its own line. Reasoning pieces have no line here, and all tool
// calls share a single line after the text.
std::vector<std::string> ollama_events(const std::string& model, const ScriptedReply& reply) {
    std::vector<std::string> events;
    auto line = [&](const Json& value) { events.push_back(to_json_text(value) + "\n"); };
    for (const auto& piece : reply.text_deltas) {
        line(ollama_line(model, {{"role", "assistant"}, {"content", piece}}, false));
    }
    if (!reply.tool_calls.empty()) {
        line(ollama_line(
            model,
            {{"role", "assistant"}, {"content", ""}, {"tool_calls", ollama_tool_calls(reply)}},
            false));
    }
    // The error is the last line: no line with done set to true follows it.
    if (reply.stream_error) {
        line({{"error", *reply.stream_error}});
        return events;
    }
    line(ollama_final(model, reply, {{"role", "assistant"}, {"content", ""}}));
    return events;
}

} // namespace

std::vector<std::string> render_stream_events(ModelStreamFormat format, const std::string& model,
                                              const ScriptedReply& reply, bool include_usage) {
    std::vector<std::string> events;
    // These go out unchanged and ahead of the real events, with only the framing of the format
    // round them, so a reader meets them before any valid data.
    for (const auto& data : reply.non_json_events) {
        events.push_back(format == ModelStreamFormat::OllamaNdjson ? data + "\n"
                                                                   : "data: " + data + "\n\n");
    }
    std::vector<std::string> real;
    switch (format) {
    case ModelStreamFormat::AnthropicSse:
        real = anthropic_events(model, reply);
        break;
    case ModelStreamFormat::OpenAiSse:
        real = openai_events(model, reply, include_usage);
        break;
    case ModelStreamFormat::OllamaNdjson:
        real = ollama_events(model, reply);
        break;
    }
    events.insert(events.end(), real.begin(), real.end());
    return events;
}

// Joins the text pieces and uses the same final object as the stream, with done set to true.
// Scripted errors, reasoning and non-JSON events are not looked at here.
std::string render_ollama_single_answer(const std::string& model, const ScriptedReply& reply) {
    std::string content;
    for (const auto& piece : reply.text_deltas) {
        content += piece;
    }
    Json message = {{"role", "assistant"}, {"content", content}};
    // The key is left out when there are no calls, so the client doesn't see an empty list.
    if (!reply.tool_calls.empty()) {
        message["tool_calls"] = ollama_tool_calls(reply);
    }
    return to_json_text(ollama_final(model, reply, std::move(message)));
}

} // namespace tarn::testing
