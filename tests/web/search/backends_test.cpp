/*
 * Exercises a web search that tries a local managed service first and falls back to a hosted API
 * when a key is given. The fixture makes the local service fail by pointing it at paths that do
 * not exist, and aims the hosted address at a loopback server. Each test sets the server's answer,
 * runs a search and compares the exact tool output; several also check what was sent. Failure
 * texts therefore carry the local reason first and the hosted one after it.
 */
#include "web/search/backends.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fakes/http_server.hpp"
#include "support/deep_json.hpp"
#include "support/web_network.hpp"
#include "web/search/answer.hpp"

namespace tarn::web::search {
namespace {

using testing::HttpReply;
using testing::HttpRequestSeen;

// The reason the local service gives when no runtime is found; it recurs in the expected failure
// texts below.
constexpr const char* kNoEngine =
    "Web Search requires a working container runtime. Install or start Docker or Podman.";
constexpr const char* kSetupHint =
    "Add Web Search in Settings > Managed Services, or add a Web Search key in Settings > Tools.";

class HostedSearch : public ::testing::Test {
protected:
    HostedSearch() {
        // With this single candidate missing, the local attempt fails the same way on a machine
        // that does have a container runtime, so the results do not depend on the host.
        backends_.service.runtime_candidates = {"/nonexistent/podman"};
        backends_.service.root = "/nonexistent/web-search";
        backends_.hosted_url = server_.url("/");
    }
    workspace::ToolResult run(SearchRequest request) {
        return search_managed_or_jina(backends_, request, *guard_);
    }
    // Calling this again within a test changes the reply for the next search, which the tests with
    // several searches rely on.
    void answer(int status, std::string body) {
        server_.route("/", [=](const HttpRequestSeen&, HttpReply& reply) {
            reply.send(status, body, {{"Content-Type", "application/json"}});
        });
    }

    testing::LoopbackHttpServer server_;
    SearchBackends backends_;
    std::shared_ptr<policies::network::NetworkGuardState> guard_ =
        testing::test_network_guard({true, "recommended", {"blocked.test"}, {}, std::nullopt});
};

// A missing count means 5, while a given one is held between 1 and 10: 0 becomes 1, 7 stays and 25
// becomes 10.
TEST(ResultCount, DefaultAndClamp) {
    EXPECT_EQ(result_count(std::nullopt), 5u);
    EXPECT_EQ(result_count(0), 1u);
    EXPECT_EQ(result_count(7), 7u);
    EXPECT_EQ(result_count(25), 10u);
}

TEST_F(HostedSearch, WithoutAKeyTheLocalReasonAndTheHintAreAnswered) {
    // A key made only of spaces counts as no key: both rounds give the setup hint, and the server
    // sees no request.
    for (const auto& key : {std::optional<std::string>{}, std::optional<std::string>{"   "}}) {
        const auto tool = run({"weather", std::nullopt, key, true});
        EXPECT_FALSE(tool.success);
        EXPECT_EQ(tool.output, fmt::format("{}\n\n{}", kNoEngine, kSetupHint));
        EXPECT_FALSE(tool.metadata.has_value());
    }
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(HostedSearch, TheHostedApiAnswersWithTheKeyAndTheCount) {
    // Status 201 is accepted as success, not just 200. The second result sits on a domain the
    // fixture's guard blocks, so it appears only in the hidden count.
    answer(201, R"({"data":[{"title":"Sun","url":"https://weather.test/","description":"hot"},)"
                R"({"title":"Hidden","url":"https://blocked.test/x","description":"no"}]})");
    // The count of 25 goes out as num 10, and the spaces around the key are gone from the
    // Authorization header.
    const auto tool = run({"wetter \xc3\xbc", 25, "  secret-key  ", true});
    EXPECT_TRUE(tool.success) << tool.output;
    EXPECT_EQ(tool.output, "1. **Sun**\n   https://weather.test/\n   hot\n\n"
                           "[Zorazir Ovadi hid 1 result from blocked domains.]");
    const auto seen = server_.requests().at(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.header("Authorization"), "Bearer secret-key");
    EXPECT_EQ(seen.header("Accept"), "application/json");
    EXPECT_EQ(seen.header("Content-Type"), "application/json");
    EXPECT_EQ(seen.body, "{\"num\":10,\"q\":\"wetter \xc3\xbc\"}");
}

TEST_F(HostedSearch, BothFailingComposeTheirTexts) {
    // The error body is quoted as received, with its closing newline, so the expected text ends in
    // one too. The doubled braces there are fmt's escape for single ones.
    answer(401, "{\"error\":\"bad key\"}\n");
    auto tool = run({"q", std::nullopt, "k", true});
    EXPECT_FALSE(tool.success);
    EXPECT_EQ(tool.output,
              fmt::format("Managed Web Search unavailable: {}\n\nWeb Search key fallback "
                          "failed: Search error: HTTP 401 - {{\"error\":\"bad key\"}}\n",
                          kNoEngine));
    answer(200, "not json");
    tool = run({"q", std::nullopt, "k", true});
    EXPECT_EQ(tool.output,
              fmt::format("Managed Web Search unavailable: {}\n\nWeb Search key fallback "
                          "failed: Search response parse failed: the body is not valid "
                          "JSON",
                          kNoEngine));
}

TEST_F(HostedSearch, AnAnswerTooDeepOrTooLongIsAClearErrorAndTheNextSearchWorks) {
    const auto failure = [](std::string_view why) {
        return fmt::format("Managed Web Search unavailable: {}\n\nWeb Search key fallback failed: "
                           "Search response parse failed: {}",
                           kNoEngine, why);
    };
    // Arrays and objects are both tried, at depths far above the 512 levels named in the message.
    // A parser that recursed without a bound could exhaust the stack on such input and crash the
    // process instead of returning an error.
    for (const auto nesting : {tarn::testing::Nesting::Arrays, tarn::testing::Nesting::Objects}) {
        for (const std::size_t depth : {std::size_t{20'000}, std::size_t{100'000}}) {
            answer(200, R"({"data":[)" + tarn::testing::nested_json(depth, nesting) + "]}");
            const auto tool = run({"q", std::nullopt, "k", true});
            EXPECT_FALSE(tool.success);
            EXPECT_EQ(tool.output, failure("JSON nested deeper than 512 levels")) << depth;
        }
    }
    std::string long_answer = R"({"data":[)";
    // Stops at the first length above the limit, so the answer is too long by less than one filler
    // item.
    while (long_answer.size() <= kMaxSearchAnswerBytes) {
        long_answer += R"({"title":"t","url":"https://a.test/","description":"d"},)";
    }
    // Each filler item ends in a comma, so an empty object is needed before the brackets close.
    // The text is then valid JSON, and the refusal can only come from its size.
    long_answer += "{}]}";
    answer(200, long_answer);
    const auto refused = run({"q", std::nullopt, "k", true});
    EXPECT_FALSE(refused.success);
    // The byte count in the middle depends on the filler, so only the text on either side of it is
    // compared. The limit of 4194304 is 4 * 1024 * 1024.
    EXPECT_TRUE(refused.output.starts_with(failure("JSON text of "))) << refused.output;
    EXPECT_TRUE(refused.output.ends_with(" bytes exceeds the limit of 4194304 bytes"))
        << refused.output;

    // A normal answer straight after the refusals shows that they left nothing behind in the
    // backends that would spoil a later search.
    answer(200, R"({"data":[{"title":"Sun","url":"https://weather.test/","description":"hot"}]})");
    const auto tool = run({"q", std::nullopt, "k", true});
    EXPECT_TRUE(tool.success) << tool.output;
    EXPECT_EQ(tool.output, "1. **Sun**\n   https://weather.test/\n   hot");
}

TEST_F(HostedSearch, ZorazirOvadiStopsTheHostedRequest) {
    answer(200, R"({"data":[]})");
    // This guard blocks the loopback address that the hosted URL points to, so the test passes it
    // directly instead of using run(), which takes the fixture's guard. The empty request list
    // shows that the check comes before anything is sent.
    auto guard =
        testing::test_network_guard({true, "recommended", {"127.0.0.1"}, {}, std::nullopt});
    const auto tool = search_managed_or_jina(backends_, {"q", std::nullopt, "k", true}, *guard);
    EXPECT_EQ(tool.output,
              fmt::format("Managed Web Search unavailable: {}\n\nWeb Search key fallback failed: "
                          "Zorazir Ovadi blocked web search before it started. Zorazir Ovadi "
                          "blocked '127.0.0.1' because it matched '127.0.0.1' from custom block "
                          "rule.",
                          kNoEngine));
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(HostedSearch, AnUnreachableEndpointIsARequestFailure) {
    testing::RefusingPort refusing;
    backends_.hosted_url = refusing.url("/");
    const auto tool = run({"q", std::nullopt, "k", true});
    // Only the fixed start of the message is compared, because the rest describes the connection
    // error and may vary by system.
    EXPECT_NE(tool.output.find("Web Search key fallback failed: Search request failed: "),
              std::string::npos)
        << tool.output;
}

} // namespace
} // namespace tarn::web::search
