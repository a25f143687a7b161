// A stand-in for the llama.cpp HTTP server: "--host H --port P --models-preset FILE ..." answers
// /health, /props, /v1/models (the preset's model sections) and /v1/chat/completions (SSE when
// "stream" is true; "max_tokens" sets how many pieces). "--version" prints the build on
// standard error as the real server does. STAND_IN_START makes it crash or hang (stand_in.hpp).

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/http_server.hpp"
#include "fakes/local_runtimes/stand_in.hpp"

namespace {

using nlohmann::ordered_json;
using tarn::testing::HttpReply;
using tarn::testing::HttpRequestSeen;
namespace stand_in = tarn::testing::stand_in;

// Every JSON answer of this server carries this type; the streamed chat answer uses
// text/event-stream instead.
constexpr const char* kJson = "application/json; charset=utf-8";
constexpr long long kCreated = 1767344703;

struct Options {
    int port = 8080;
    std::string preset;
};

// Looks for flags it knows and steps over everything else, so "--host H" is accepted but has no
// effect. The loop stops one short of argc, which guarantees that argv[++i] exists; a flag in last
// place without a value is ignored.
Options read_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--port") {
            options.port = std::stoi(argv[++i]);
        } else if (flag == "--models-preset") {
            options.preset = argv[++i];
        }
    }
    return options;
}

// The ids of the preset's sections other than "[*]".
std::vector<std::string> preset_models(const std::string& path) {
    std::vector<std::string> ids;
    // A path that can't be opened yields no lines, so the result is an empty list, not an error.
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        // The size check drops "[]", which would give an empty id. The brackets must be the first
        // and last characters, so a header followed by a space isn't counted.
        if (line.size() > 2 && line.front() == '[' && line.back() == ']' && line != "[*]") {
            // "[tiny]" has 6 characters, so 4 are taken from position 1, giving "tiny".
            ids.push_back(line.substr(1, line.size() - 2));
        }
    }
    return ids;
}

// Each matching message overwrites the one before, so the last user message wins. A user message
// whose content isn't a string is passed over and the earlier text stays; with no match the result
// is empty.
std::string last_user_text(const ordered_json& body) {
    std::string text;
    // The key is checked first because operator[] on a const JSON object must not be used with a
    // missing key.
    if (body.contains("messages") && body["messages"].is_array()) {
        for (const auto& message : body["messages"]) {
            if (message.is_object() && message.value("role", "") == "user" &&
                message.contains("content") && message["content"].is_string()) {
                text = message["content"].get<std::string>();
            }
        }
    }
    return text;
}

// The finish reason is passed as JSON so that a caller can give null for a chunk in mid-stream and
// "stop" for the last one.
ordered_json completion_chunk(const std::string& model, const ordered_json& delta,
                              const ordered_json& finish) {
    return {{"id", "chatcmpl-stand-in"},
            {"object", "chat.completion.chunk"},
            {"created", kCreated},
            {"model", model},
            {"choices", {{{"index", 0}, {"delta", delta}, {"finish_reason", finish}}}}};
}

void answer_completion(const std::vector<std::string>& models, const HttpRequestSeen& request,
                       HttpReply& reply) {
    // With exceptions turned off, bad JSON comes back as a discarded value, which the next check
    // turns into a 400 answer.
    auto body = ordered_json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        reply.send(
            400,
            R"({"error":{"code":400,"message":"invalid request","type":"invalid_request_error"}})",
            {{"Content-Type", kJson}});
        return;
    }
    // The requested name is echoed without being looked up in the preset. Without one, the first
    // preset section is used, or an empty string when there is none.
    const std::string model = body.value("model", models.empty() ? "" : models.front());
    // Stays empty unless "max_tokens" is an integer, and then the reply repeats the user's prompt.
    // With 3 the pieces are "w0 ", "w1 " and "w2 ".
    std::optional<int> count;
    if (body.contains("max_tokens") && body["max_tokens"].is_number_integer()) {
        count = body["max_tokens"].get<int>();
    }
    const auto pieces = stand_in::reply_pieces(last_user_text(body), count);
    if (body.value("stream", false) != true) {
        std::string whole;
        for (const auto& piece : pieces) {
            whole += piece;
        }
        // The token numbers are made up from the pieces: 3 pieces report 7 prompt tokens, 3
        // completion tokens and 10 in total.
        const ordered_json answer{{"id", "chatcmpl-stand-in"},
                                  {"object", "chat.completion"},
                                  {"created", kCreated},
                                  {"model", model},
                                  {"choices",
                                   {{{"index", 0},
                                     {"message", {{"role", "assistant"}, {"content", whole}}},
                                     {"finish_reason", "stop"}}}},
                                  {"usage",
                                   {{"prompt_tokens", 7},
                                    {"completion_tokens", pieces.size()},
                                    {"total_tokens", 7 + pieces.size()}}}};
        reply.send(200, answer.dump(), {{"Content-Type", kJson}});
        return;
    }
    if (!reply.begin_chunked(200, {{"Content-Type", "text/event-stream"}})) {
        return;
    }
    // The blank line ends a server-sent event; without it a client would join this data to the
    // next. The result tells whether the chunk was sent.
    const auto event = [&](const std::string& data) {
        return reply.send_chunk("data: " + data + "\n\n");
    };
    // The opening chunk only sets the role, with null content, so the text starts in the second
    // chunk.
    if (!event(completion_chunk(model, {{"role", "assistant"}, {"content", nullptr}}, nullptr)
                   .dump())) {
        return;
    }
    for (const auto& piece : pieces) {
        // A failed send ends the answer at once, without the finish chunk or the "[DONE]" mark.
        if (!event(completion_chunk(model, {{"content", piece}}, nullptr).dump())) {
            return;
        }
    }
    // The finish reason travels with an empty delta, after all text. "[DONE]" then closes the
    // stream and is not JSON.
    event(completion_chunk(model, ordered_json::object(), "stop").dump());
    event("[DONE]");
    reply.end_chunked();
}

int serve(const Options& options) {
    // Must come before the server is made: in hang mode it doesn't return, so the port is never
    // opened.
    stand_in::apply_start_mode();
    // Read once at start, so later changes to the preset file don't show. The routes hold a
    // reference to this list, which is why it is declared ahead of the server and outlives it.
    const auto models = preset_models(options.preset);
    tarn::testing::LoopbackHttpServer server(tarn::testing::FixedPort{options.port});
    server.route("/health", [](const HttpRequestSeen&, HttpReply& reply) {
        reply.send(200, R"({"status":"ok"})", {{"Content-Type", kJson}});
    });
    server.route("/props", [&](const HttpRequestSeen&, HttpReply& reply) {
        reply.send(200,
                   ordered_json{{"default_generation_settings", {{"n_ctx", 32768}}},
                                {"total_slots", 1},
                                {"model_path", models.empty() ? "" : models.front()},
                                {"build_info", "b6123-a1b2c3d"}}
                       .dump(),
                   {{"Content-Type", kJson}});
    });
    server.route("/v1/models", [&](const HttpRequestSeen&, HttpReply& reply) {
        ordered_json data = ordered_json::array();
        for (const auto& id : models) {
            data.push_back(
                {{"id", id}, {"object", "model"}, {"created", kCreated}, {"owned_by", "llamacpp"}});
        }
        reply.send(200, ordered_json{{"object", "list"}, {"data", data}}.dump(),
                   {{"Content-Type", kJson}});
    });
    server.route("/v1/chat/completions", [&](const HttpRequestSeen& request, HttpReply& reply) {
        answer_completion(models, request, reply);
    });
    // Doesn't return, so the function needs no return value and the objects that the routes refer
    // to stay alive.
    stand_in::serve_until_killed();
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--version") {
        std::fprintf(
            stderr,
            "version: 6123 (a1b2c3d)\nbuilt with cc (Debian 12.2.0) for x86_64-linux-gnu\n");
        return 0;
    }
    const Options options = read_options(argc, argv);
    // An exception while starting, such as a port that can't be opened, becomes one line on
    // standard error and exit status 1.
    try {
        return serve(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "couldn't bind HTTP server socket: %s\n", error.what());
        return 1;
    }
}
