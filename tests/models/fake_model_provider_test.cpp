#include "fakes/fake_model_provider.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/http/client.hpp"
#include "platform/json/json.hpp"

namespace tarn::testing {
namespace {

using platform::http::Client;
using platform::http::Request;
using platform::http::Response;

struct FormatCase {
    ModelStreamFormat format;
    std::string path;
    std::string content_type;
};

const std::vector<FormatCase> kFormats = {
    {ModelStreamFormat::AnthropicSse, "/v1/messages", "text/event-stream"},
    {ModelStreamFormat::OpenAiSse, "/v1/chat/completions", "text/event-stream"},
    {ModelStreamFormat::OllamaNdjson, "/api/chat", "application/x-ndjson"},
};

Response post(const FakeModelProvider& provider, const std::string& path, const Json& body,
              std::vector<platform::http::Header> headers = {}) {
    Client client;
    Request request;
    request.method = "POST";
    request.url = provider.base_url() + path;
    request.headers = std::move(headers);
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = to_json_text(body);
    auto response = client.send(request);
    EXPECT_TRUE(response.has_value()) << response.error();
    return response.value_or(Response{});
}

Json chat_body(const std::string& model) {
    return {{"model", model},
            {"stream", true},
            {"stream_options", {{"include_usage", true}}},
            {"messages", Json::array({{{"role", "user"}, {"content", "hi"}}})}};
}

// The JSON values of a body: the data of each server-sent event ([DONE] left out), or each line.
std::vector<Json> decoded_events(ModelStreamFormat format, const std::string& body) {
    std::vector<Json> events;
    const std::string separator = format == ModelStreamFormat::OllamaNdjson ? "\n" : "\n\n";
    std::size_t start = 0;
    for (auto end = body.find(separator); end != std::string::npos;
         start = end + separator.size(), end = body.find(separator, start)) {
        std::string block = body.substr(start, end - start);
        if (format != ModelStreamFormat::OllamaNdjson) {
            const auto data = block.find("data: ");
            block = data == std::string::npos ? "" : block.substr(data + 6);
        }
        const Json value = Json::parse(block, nullptr, false);
        if (!value.is_discarded()) {
            events.push_back(value);
        }
    }
    EXPECT_EQ(start, body.size()) << "the body ends inside an event";
    return events;
}

struct Collected {
    std::string text;
    std::string reasoning;
    std::vector<std::string> tool_names;
    std::string tool_arguments;
    long input_tokens = -1;
    long output_tokens = -1;
    std::string error;
};

Collected collect(ModelStreamFormat format, const std::vector<Json>& events) {
    Collected out;
    for (const auto& event : events) {
        if (format == ModelStreamFormat::AnthropicSse) {
            const auto type = event.value("type", "");
            if (type == "message_start") {
                out.input_tokens = event["message"]["usage"].value("input_tokens", -1L);
            } else if (type == "content_block_start" &&
                       event["content_block"]["type"] == "tool_use") {
                out.tool_names.push_back(event["content_block"]["name"]);
            } else if (type == "content_block_delta") {
                const auto& delta = event["delta"];
                out.text += delta.value("text", "");
                out.reasoning += delta.value("thinking", "");
                out.tool_arguments += delta.value("partial_json", "");
            } else if (type == "message_delta" && event.contains("usage")) {
                out.output_tokens = event["usage"].value("output_tokens", -1L);
            } else if (type == "error") {
                out.error = event["error"]["message"];
            }
        } else if (format == ModelStreamFormat::OpenAiSse) {
            if (event.contains("error")) {
                out.error = event["error"]["message"];
            }
            if (event.contains("usage")) {
                out.input_tokens = event["usage"]["prompt_tokens"];
                out.output_tokens = event["usage"]["completion_tokens"];
            }
            if (!event.contains("choices") || event["choices"].empty()) {
                continue;
            }
            const auto& delta = event["choices"][0]["delta"];
            out.text += delta.value("content", "");
            out.reasoning += delta.value("reasoning_content", "");
            for (const auto& call : delta.value("tool_calls", Json::array())) {
                if (call["function"].contains("name")) {
                    out.tool_names.push_back(call["function"]["name"]);
                }
                out.tool_arguments += call["function"].value("arguments", "");
            }
        } else {
            if (event.contains("error")) {
                out.error = event["error"];
                continue;
            }
            out.text += event["message"].value("content", "");
            for (const auto& call : event["message"].value("tool_calls", Json::array())) {
                out.tool_names.push_back(call["function"]["name"]);
                out.tool_arguments += to_json_text(call["function"]["arguments"]);
            }
            if (event.value("done", false)) {
                out.input_tokens = event.value("prompt_eval_count", -1L);
                out.output_tokens = event.value("eval_count", -1L);
            }
        }
    }
    return out;
}

TEST(FakeModelProvider, StreamsScriptedRepliesInEachFormat) {
    FakeModelProvider provider;
    for (const auto& format : kFormats) {
        SCOPED_TRACE(format.path);
        const Response text = post(provider, format.path, chat_body("fake-text"));
        EXPECT_EQ(text.status, 200);
        EXPECT_EQ(text.header("Content-Type").value_or(""), format.content_type);
        const auto got = collect(format.format, decoded_events(format.format, text.body));
        EXPECT_EQ(got.text, "Hello, world!");
        EXPECT_EQ(got.input_tokens, 12);
        EXPECT_EQ(got.output_tokens, 4);
        EXPECT_EQ(got.error, "");

        const Response tool = post(provider, format.path, chat_body("fake-tool"));
        const auto call = collect(format.format, decoded_events(format.format, tool.body));
        EXPECT_EQ(call.text, "Let me look.");
        EXPECT_EQ(call.tool_names, std::vector<std::string>{"read_file"});
        EXPECT_EQ(Json::parse(call.tool_arguments), (Json{{"path", "README.md"}}));

        const Response failing = post(provider, format.path, chat_body("fake-stream-error"));
        const auto failed = collect(format.format, decoded_events(format.format, failing.body));
        EXPECT_EQ(failed.text, "Partial");
        EXPECT_EQ(failed.error, "Overloaded");
    }
}

TEST(FakeModelProvider, ServesReasoningWhereTheFormatHasIt) {
    FakeModelProvider provider;
    for (const auto& format : {kFormats[0], kFormats[1]}) {
        const Response response = post(provider, format.path, chat_body("fake-reasoning"));
        const auto got = collect(format.format, decoded_events(format.format, response.body));
        EXPECT_EQ(got.reasoning, "Thinking hard");
        EXPECT_EQ(got.text, "Done.");
    }
}

TEST(FakeModelProvider, AnswersErrorStatusesWithTheirBodies) {
    struct Case {
        std::string model;
        long status;
        std::string body_part;
        std::string content_type;
    };
    const std::vector<Case> cases = {
        {"fake-error-401", 401, "Invalid API key", "application/json"},
        {"fake-error-429", 429, "Rate limit exceeded", "application/json"},
        {"fake-error-500", 500, "Internal server error", "application/json"},
        {"fake-not-json", 502, "<html><body>Bad gateway</body></html>", "text/html"},
        {"no-such-model", 404, "model 'no-such-model' not found", "application/json"},
    };
    FakeModelProvider provider;
    for (const auto& format : kFormats) {
        for (const auto& row : cases) {
            SCOPED_TRACE(format.path + " " + row.model);
            const Response response = post(provider, format.path, chat_body(row.model));
            EXPECT_EQ(response.status, row.status);
            EXPECT_NE(response.body.find(row.body_part), std::string::npos) << response.body;
            EXPECT_EQ(response.header("Content-Type").value_or(""), row.content_type);
        }
    }
}

TEST(FakeModelProvider, BrokenEventsComeBeforeTheRealOnes) {
    FakeModelProvider provider;
    for (const auto& format : kFormats) {
        const Response response = post(provider, format.path, chat_body("fake-broken-events"));
        EXPECT_NE(response.body.find("{not json"), std::string::npos);
        const auto got = collect(format.format, decoded_events(format.format, response.body));
        EXPECT_EQ(got.text, "Still here");
    }
}

TEST(FakeModelProvider, SmallChunksAndPausesKeepTheBodyWhole) {
    FakeModelProvider provider;
    for (const auto& format : kFormats) {
        const Response split = post(provider, format.path, chat_body("fake-split"));
        EXPECT_EQ(collect(format.format, decoded_events(format.format, split.body)).text,
                  "Grüße aus Köln 🙂");
        const Response slow = post(provider, format.path, chat_body("fake-slow"));
        EXPECT_EQ(collect(format.format, decoded_events(format.format, slow.body)).text,
                  "Slow and steady");
    }
}

TEST(FakeModelProvider, StalledStreamNeverEndsAndTheServerStillStops) {
    auto provider = std::make_unique<FakeModelProvider>();
    Client client;
    Request request;
    request.method = "POST";
    request.url = provider->base_url() + "/v1/chat/completions";
    request.body = to_json_text(chat_body("fake-stall"));
    request.timeout = std::chrono::milliseconds(300);
    const auto response = client.send(request);
    ASSERT_FALSE(response.has_value());
    provider.reset();
}

TEST(FakeModelProvider, DroppedStreamEndsTheConnectionShortOfTheBodysEnd) {
    FakeModelProvider provider;
    Client client;
    Request request;
    request.method = "POST";
    request.url = provider.base_url() + "/v1/chat/completions";
    request.body = to_json_text(chat_body("fake-dropped"));
    const auto response = client.send(request);
    ASSERT_FALSE(response.has_value());
    EXPECT_NE(response.error().find("transfer closed with"), std::string::npos) << response.error();
}

TEST(FakeModelProvider, RefusesStreamOptionsWhenScriptedTo) {
    FakeModelProvider provider;
    ScriptedReply reply;
    reply.text_deltas = {"ok"};
    reply.usage = ScriptedUsage{.input_tokens = 1, .output_tokens = 1};
    reply.reject_stream_options = true;
    provider.set_reply("strict-server", reply);

    Json body = chat_body("strict-server");
    const Response refused = post(provider, "/v1/chat/completions", body);
    EXPECT_EQ(refused.status, 400);
    EXPECT_NE(refused.body.find("stream_options"), std::string::npos);

    body.erase("stream_options");
    const Response accepted = post(provider, "/v1/chat/completions", body);
    EXPECT_EQ(accepted.status, 200);
    const auto got = collect(ModelStreamFormat::OpenAiSse,
                             decoded_events(ModelStreamFormat::OpenAiSse, accepted.body));
    EXPECT_EQ(got.text, "ok");
    EXPECT_EQ(got.input_tokens, -1) << "no usage chunk unless asked for";
}

TEST(FakeModelProvider, AnswersOllamaWithoutStreamingAsOneObject) {
    FakeModelProvider provider;
    Json body = chat_body("fake-tool");
    body["stream"] = false;
    const Response response = post(provider, "/api/chat", body);
    EXPECT_EQ(response.status, 200);
    const Json answer = Json::parse(response.body);
    EXPECT_EQ(answer["message"]["content"], "Let me look.");
    EXPECT_EQ(answer["message"]["tool_calls"][0]["function"]["arguments"]["path"], "README.md");
    EXPECT_EQ(answer["done"], true);
    EXPECT_EQ(answer["eval_count"], 4);
}

TEST(FakeModelProvider, ListsModelsAndRecordsRequests) {
    FakeModelProvider provider;
    provider.set_model_list({"alpha", "beta"});
    Client client;
    for (const std::string path : {"/v1/models", "/api/v1/models", "/api/tags"}) {
        Request request;
        request.url = provider.base_url() + path;
        request.headers = {{"x-api-key", "sk-test"}};
        const auto response = client.send(request);
        ASSERT_TRUE(response.has_value()) << response.error();
        const Json list = Json::parse(response->body);
        if (path == "/api/tags") {
            EXPECT_EQ(list["models"][1]["name"], "beta");
        } else {
            EXPECT_EQ(list["data"][0]["id"], "alpha");
        }
    }
    const Response bad = post(provider, "/v1/messages", Json("not an object"));
    EXPECT_EQ(bad.status, 400);

    const auto seen = provider.requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/v1/models");
    EXPECT_EQ(seen[0].header("X-API-KEY"), "sk-test");
    EXPECT_EQ(seen[3].body, "\"not an object\"");
}

} // namespace
} // namespace tarn::testing
