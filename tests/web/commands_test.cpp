/*
 * Calls the web commands by name through a command harness and checks the JSON they answer, so
 * argument parsing and result format are tested together with the work behind them. The fixture
 * registers a network guard and a container runtime as the app's state and points the hosted
 * search at a loopback server with one fixed result. Nothing here needs the internet or a
 * container engine.
 */
#include <gtest/gtest.h>

#include "containers/runtime/container_runtime.hpp"
#include "fakes/http_server.hpp"
#include "support/command_harness.hpp"
#include "support/scoped_env.hpp"
#include "support/web_network.hpp"

namespace tarn::web {
namespace {

class WebCommands : public ::testing::Test {
protected:
    WebCommands() {
        harness_.app().manage(
            testing::test_network_guard({true, "recommended", {"blocked.test"}, {}, std::nullopt}));
        // The engine path does not exist, so container commands get as far as looking up the agent
        // and find none.
        harness_.app().manage(std::make_shared<containers::runtime::ContainerRuntime>(
            std::nullopt, std::vector<std::string>{"/nonexistent/podman"}));
        hosted_.route("/", [](const auto&, auto& reply) {
            reply.send(200,
                       R"({"data":[{"title":"T","url":"https://t.test/","description":"d",)"
                       R"("sourceType":"article"}]})",
                       {{"Content-Type", "application/json"}});
        });
    }

    testing::CommandHarness harness_;
    testing::LoopbackHttpServer hosted_;
    // Declared after hosted_ because its initialiser asks that server for its URL; members are
    // built in order of declaration.
    testing::ScopedEnv hosted_url_{{"VESKTARN_WEB_SEARCH_API_URL", hosted_.url("/")}};
};

// A refused address is a successful call whose record says "success": false, whereas a missing or
// non-text url fails the call itself.
TEST_F(WebCommands, FetchesAnswerTheirRecordAndRejectOnlyBadArguments) {
    auto answer = harness_.call("tool_web_fetch", {{"url", "http://127.0.0.1/"}});
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value.dump(),
              R"({"success":false,"url":"http://127.0.0.1/","content":"Only public web addresses )"
              R"(are allowed.","content_type":null,"format":"text","truncated":false})");
    EXPECT_FALSE(harness_.call("tool_web_fetch", Json::object()).ok);
    EXPECT_FALSE(harness_.call("tool_web_fetch", {{"url", 7}}).ok);
    // The address is public, so the answer has to come from the container lookup and not from the
    // address check.
    answer =
        harness_.call("container_web_fetch", {{"botId", "nobody"}, {"url", "http://8.8.8.8/"}});
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value["content"], "No container for agent 'nobody'");
    EXPECT_EQ(answer.value["url"], "http://8.8.8.8/");
}

// The two commands differ in one argument, botId, and must give the same text, down to key order.
TEST_F(WebCommands, BothSearchesAnswerTheSameToolResult) {
    const Json query = {
        {"query", "q"}, {"numResults", 3}, {"jinaApiKey", "k"}, {"searchLensEnabled", false}};
    Json in_container = query;
    in_container["botId"] = "agent-1";
    for (const auto& [command, arguments] :
         {std::pair{"tool_web_search", query}, std::pair{"container_web_search", in_container}}) {
        const auto answer = harness_.call(command, arguments);
        ASSERT_TRUE(answer.ok) << answer.value;
        EXPECT_EQ(
            answer.value.dump(),
            R"({"success":true,"output":"1. **T**\n   https://t.test/\n   d","metadata":)"
            R"({"webSources":{"hiddenCount":0,"kind":"search","query":"q","sources":[)"
            R"({"domain":"t.test","rank":1,"snippet":"d","title":"T","url":"https://t.test/"}]}}})")
            << command;
    }
    // numResults arrives as "num", and neither the API key nor the lens flag is passed on to the
    // hosted service.
    EXPECT_EQ(hosted_.requests().at(0).body, R"({"num":3,"q":"q"})");
    // The same query without botId is rejected by the container command.
    EXPECT_FALSE(harness_.call("container_web_search", query).ok);
}

TEST_F(WebCommands, PreviewsComeBackInPlaceWhenNothingCanBeFetched) {
    auto answer = harness_.call("tool_enrich_search_lens_sources", {{"sources", Json::array()}});
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value, Json::array());
    // Text, a private address and a number stand for entries that cannot be enriched. They must
    // come back unchanged at their index, so callers can match results by position.
    const Json sources = Json::array({"text", Json{{"url", "http://10.0.0.1/"}}, 5});
    answer = harness_.call("tool_enrich_search_lens_sources", {{"sources", sources}});
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value, sources);
    // A value that is not an array fails the call.
    EXPECT_FALSE(harness_.call("tool_enrich_search_lens_sources", {{"sources", "x"}}).ok);
}

} // namespace
} // namespace tarn::web
