#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "fakes/http_server.hpp"
#include "support/command_harness.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::testing {
namespace {

// A server at a configured base URL whose model listing or chat answer is longer than what the
// app takes in: the command fails with the listing's or the chat's own words, naming the bound.
TEST(LocalAiAnswers, ListingsAndChatAnswersPastTheirBoundFailClearly) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    struct Case {
        std::string prefix; // the base URL's path
        std::string command;
        std::string path;
        int status;
        std::size_t body_bytes;
        std::string error; // "{}": the base URL
    };
    const std::vector<Case> cases = {
        {"/tags", "list_ollama_models", "/api/tags", 200, 9 * kMiB,
         "Failed to decode Ollama response from {}: the body is larger than 8388608 bytes"},
        {"/tags-refused", "list_ollama_models", "/api/tags", 404, 9 * kMiB,
         "Ollama error 404 Not Found: 404 Not Found"},
        {"/chat", "chat_ollama", "/api/chat", 200, 65 * kMiB,
         "Failed to decode Ollama response from {}: the body is larger than 67108864 bytes"},
        {"/chat-refused", "chat_ollama", "/api/chat", 500, 65 * kMiB,
         "Ollama error 500 Internal Server Error: 500 Internal Server Error"},
    };
    TempDir home;
    ScopedEnv env{{"HOME", home.path().string()}};
    LoopbackHttpServer server;
    for (const auto& row : cases) {
        server.route(row.prefix + row.path, [&row](const HttpRequestSeen&, HttpReply& reply) {
            reply.begin_chunked(row.status, {{"Content-Type", "application/json"}});
            if (reply.send_blank_chunks(row.body_bytes)) {
                reply.end_chunked();
            }
        });
    }
    CommandHarness harness;
    for (const auto& row : cases) {
        const std::string base = server.url(row.prefix);
        Json arguments{{"baseUrl", base}};
        if (row.command == "chat_ollama") {
            arguments["request"] = {
                {"model", "llama3"}, {"stream", false}, {"messages", Json::array()}};
        }
        const auto answer = harness.call(row.command, arguments);
        EXPECT_FALSE(answer.ok) << row.prefix;
        EXPECT_EQ(answer.value, fmt::format(fmt::runtime(row.error), base)) << row.prefix;
    }
}

} // namespace
} // namespace tarn::testing
