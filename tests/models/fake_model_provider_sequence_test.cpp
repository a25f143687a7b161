#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_model_provider.hpp"
#include "platform/http/client.hpp"
#include "platform/json/json.hpp"

namespace tarn::testing {
namespace {

std::string answer_text(const FakeModelProvider& provider, const std::string& model) {
    platform::http::Client client;
    platform::http::Request request;
    request.method = "POST";
    request.url = provider.base_url() + "/v1/chat/completions";
    request.headers.push_back({"Content-Type", "application/json"});
    request.body =
        to_json_text(Json{{"model", model},
                          {"stream", true},
                          {"messages", Json::array({{{"role", "user"}, {"content", "hi"}}})}});
    auto response = client.send(request);
    EXPECT_TRUE(response.has_value()) << response.error();
    return response ? response->body : std::string();
}

ScriptedReply saying(std::string text) {
    ScriptedReply reply;
    reply.text_deltas = {std::move(text)};
    return reply;
}

TEST(FakeModelProviderSequence, AnswersInOrderThenRepeatsTheLastReply) {
    FakeModelProvider provider;
    provider.set_replies("fake-steps", {saying("first-step"), saying("second-step")});

    const std::vector<std::string> expected = {"first-step", "second-step", "second-step"};
    for (const auto& text : expected) {
        const std::string body = answer_text(provider, "fake-steps");
        EXPECT_NE(body.find(text), std::string::npos) << body;
    }
    EXPECT_EQ(answer_text(provider, "fake-text").find("second-step"), std::string::npos)
        << "other models keep their own replies";

    const auto models = provider.model_list();
    EXPECT_NE(std::ranges::find(models, "fake-steps"), models.end());
}

TEST(FakeModelProviderSequence, RecordsWhenARequestArrivedAndItsFirstEventLeft) {
    FakeModelProvider provider;
    answer_text(provider, "fake-text");
    const auto timings = provider.timings();
    ASSERT_EQ(timings.size(), 1U);
    ASSERT_TRUE(timings[0].first_event_at.has_value());
    EXPECT_GE(*timings[0].first_event_at, timings[0].received_at);
}

} // namespace
} // namespace tarn::testing
